// The synthetic panoramas the local imagery service knows. An id's grids never change.
#pragma once

#include <string>
#include <vector>

namespace imagery {

// Grids are columns x rows of 512 x 512 tiles; 0 x 0 where the panorama has no such level.
// Ordinary panoramas have zoom 5 and/or zoom 4; user-content panoramas have one grid of their own.
struct CatalogueEntry {
  std::string id;
  std::string title;
  bool userContent;
  int z5Cols, z5Rows, z4Cols, z4Rows, ucCols, ucRows;
};

const std::vector<CatalogueEntry>& Catalogue();

// nullptr for ids not in the catalogue.
const CatalogueEntry* FindCatalogueEntry(const std::string& id);

}  // namespace imagery
