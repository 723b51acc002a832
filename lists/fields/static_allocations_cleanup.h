#pragma once

// Frees the process-wide field catalogues when the process ends. The one
// instance is made on the first catalogue build; making it is safe from
// several threads (a local static), though the server asks from one.
class StaticAllocationsCleanup {
 public:
  static StaticAllocationsCleanup& Instance();
  static void CreateInstance() { Instance(); }
  // Frees every catalogue now; the next request builds its region's again.
  static void DeleteStaticAllocations();

  StaticAllocationsCleanup(StaticAllocationsCleanup const&) = delete;
  StaticAllocationsCleanup& operator=(StaticAllocationsCleanup const&) = delete;
  ~StaticAllocationsCleanup();

 private:
  StaticAllocationsCleanup() = default;
};
