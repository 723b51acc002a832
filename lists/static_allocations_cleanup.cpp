/*
 * Ties deletion of the field catalogues to a function-local static, so once Instance has run they
 * go at program exit.
 */
#include "lists/static_allocations_cleanup.h"

#include "lists/field_catalogue.h"

StaticAllocationsCleanup& StaticAllocationsCleanup::Instance() {
  static StaticAllocationsCleanup instance;
  return instance;
}

void StaticAllocationsCleanup::DeleteStaticAllocations() { DeleteFieldCatalogues(); }

StaticAllocationsCleanup::~StaticAllocationsCleanup() { DeleteStaticAllocations(); }
