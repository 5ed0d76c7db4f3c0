#include "catalogue.h"

#include "panorama.h"

namespace {

using panorama::Style;

struct Listed {
  imagery::CatalogueEntry entry;
  Style style;
};

imagery::CatalogueEntry Ordinary(const char* id, const char* title) { return {id, title, false, 26, 13, 16, 8, 0, 0}; }
imagery::CatalogueEntry Older(const char* id, const char* title) { return {id, title, false, 18, 9, 16, 8, 0, 0}; }
imagery::CatalogueEntry UserContent(const char* id, const char* title, int cols, int rows) {
  return {id, title, true, 0, 0, 0, 0, cols, rows};
}

const std::vector<Listed>& Listing() {
  static const std::vector<Listed> listing = {
      {Older("2F9oyDH7G4QAAAQo8BVSfQ", "Ocean Humpback Whales"), Style::Underwater},
      {Ordinary("TNE1NPAnEUNYhGk9kFWyJw", "Wilson Island"), Style::Coast},
      {Ordinary("Q0jgJt0l04i7KJyR4xJkKg", "Great Barrier Reef"), Style::Underwater},
      {Ordinary("CWskcsTEZBNXaD8gG-zATA", "Heron Island"), Style::Coast},
      {Older("uCLLVGXNnIIAAAQo8B6gTA", "Cheeky Rocks"), Style::Underwater},
      {Older("MsYwoi2mM9QAAAQYn9Gl5w", "Aquarius Reef"), Style::Underwater},
      {Ordinary("t5PmvtZXbss2Tx0YDJNEBw", "Colorado River"), Style::Mountains},
      {Older("Uw-lGXkFSERlO3_h7UWtpg", "Parco delle Orobie Bergamasche"), Style::Mountains},
      {UserContent("-UfFCI4Zibb0/Vj0_I9hcDJI/AAAAAAAABLM/r7DYPTTfeXM", "Dune 45", 8, 4), Style::Desert},
      {UserContent("-PLkbGYmNgbE/UfhNR1ttXxI/AAAAAAABd7c/s9EuPdljEuk", "Jasper", 6, 3), Style::Mountains},
      {UserContent("-iMxdUXusGwY/Vblo_xZylwI/AAAAAAAAOWo/At_ROYkpA5g", "Yosemite Valley", 8, 4), Style::Nature},
      {UserContent("-GlP84_n_tr0/VkFmryk5QVI/AAAAAAACiBo/wBAuXloEZaI", "Sossusvlei", 7, 3), Style::Desert},
      {Ordinary("IucFs2ZjSTM70FtZbkx5ig", "Amsterdam Arena"), Style::Architecture},
      {Ordinary("viFr5VqhwQAAAAQqh8k5gw", "Ferrari Vineyards"), Style::Nature},
      {Ordinary("5asA3Wpe9T46TYSIcJB7TQ", "The White House"), Style::Architecture},
      {Ordinary("YJzfS8912EA9j-IV9nt7zA", "Art Museum"), Style::Inside},
      {Ordinary("17LYVJMPu3wMRFiCW8pdGA", "Versailles"), Style::Architecture},
      {Ordinary("o51L6PGINmoAAAAGOzOdpw", "Dayamen Street"), Style::Street},
      {Ordinary("D8Exd_XJqRoAAAQIt3wdRA", "Airbus A380"), Style::Inside},
      {Ordinary("AOKvnQlZrFv4HDLbQd8sHQ", "Scott's Hut"), Style::Inside},
      {Ordinary("RkRJTNK1pB8AAAQJODm7NQ", "Hadron Collider CERN"), Style::Inside},
      {Ordinary("naqv6bz8A1QAAAQvOrBWsw", "Batman Cave"), Style::Cave},
      {Ordinary("Rf0b4F_6VyMAAAAGOvFc2w", "Savage Cave"), Style::Cave},
      {Ordinary("D03HgqkhWFIAAAQJOMnFiA", "HMS Ocelot"), Style::Inside},
      {{"test-zoom4only", "Test zoom 4 only", false, 0, 0, 16, 8, 0, 0}, Style::Nature},
      {Ordinary("test-ordinary", "Test ordinary"), Style::Coast},
      {UserContent("test-uc/6x3", "Test user content 6x3", 6, 3), Style::Desert},
      {UserContent("test-uc/8x4", "Test user content 8x4", 8, 4), Style::Mountains},
  };
  return listing;
}

const Listed* Find(const std::string& id) {
  for (const Listed& l : Listing())
    if (l.entry.id == id) return &l;
  return nullptr;
}

}  // namespace

namespace imagery {

const std::vector<CatalogueEntry>& Catalogue() {
  static const std::vector<CatalogueEntry> entries = [] {
    std::vector<CatalogueEntry> v;
    for (const Listed& l : Listing()) v.push_back(l.entry);
    return v;
  }();
  return entries;
}

const CatalogueEntry* FindCatalogueEntry(const std::string& id) {
  const Listed* l = Find(id);
  return l ? &l->entry : nullptr;
}

}  // namespace imagery

namespace panorama {

Style StyleOf(const std::string& id) {
  if (const Listed* l = Find(id)) return l->style;
  static const Style kAny[] = {Style::Underwater, Style::Coast,  Style::Nature, Style::Mountains, Style::Desert,
                               Style::Architecture, Style::Street, Style::Inside, Style::Cave};
  return kAny[HashId(id) % (sizeof(kAny) / sizeof(kAny[0]))];
}

}  // namespace panorama
