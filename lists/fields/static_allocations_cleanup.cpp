/*
 * Releases the cached field catalogues from the destructor of one function-local static, or
 * earlier through a direct call to DeleteStaticAllocations.
 */
#include "lists/fields/static_allocations_cleanup.h"

#include "lists/fields/field_catalogue.h"

StaticAllocationsCleanup& StaticAllocationsCleanup::Instance() {
  static StaticAllocationsCleanup instance;
  return instance;
}

void StaticAllocationsCleanup::DeleteStaticAllocations() { DeleteFieldCatalogues(); }

StaticAllocationsCleanup::~StaticAllocationsCleanup() { DeleteStaticAllocations(); }
