// A pseudo-random integer from low to high inclusive (the C library's
// generator, seeded with the tick count on the first call). Not for secrets.
#pragma once

int muGetRandomFromRange(int low, int high);
