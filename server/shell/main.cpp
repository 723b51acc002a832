/*
 * Hands the command line to ServerMain and returns its exit code.
 */
#include "server/shell/app_shell.h"

int main(int argc, char* argv[]) { return ServerMain(argc, argv); }
