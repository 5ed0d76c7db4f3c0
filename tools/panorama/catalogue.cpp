/*
 * Builds, once, the fixed list of synthetic panoramas: the browser's examples turned into grid
 * entries, then four test-only panoramas, each paired with a picture style. Catalogue and
 * FindCatalogueEntry expose the entries, and StyleOf gives the listed style or, for an unlisted
 * id, one picked by the id's hash. All lookups go through Listing, whose static vector never
 * changes after it is built, so returned pointers stay valid.
 */
#include "catalogue.h"

#include "panorama.h"

namespace {

using panorama::Style;

struct Listed {
  imagery::CatalogueEntry entry;
  Style style;
};

// Field order is id, title, userContent, then zoom-5, zoom-4 and user-content columns and rows.
imagery::CatalogueEntry Ordinary(const char* id, const char* title) { return {id, title, false, 26, 13, 16, 8, 0, 0}; }
imagery::CatalogueEntry Older(const char* id, const char* title) { return {id, title, false, 18, 9, 16, 8, 0, 0}; }
imagery::CatalogueEntry UserContent(const char* id, const char* title, int cols, int rows) {
  return {id, title, true, 0, 0, 0, 0, cols, rows};
}

// A grid value outside the three cases yields an entry with an empty id and zero grids.
imagery::CatalogueEntry EntryOf(const orvanta::Example& e) {
  const orvanta::ExamplePanorama& p = e.panorama;
  switch (p.grid) {
    case orvanta::PanoramaGrid::Ordinary: return Ordinary(p.id, e.title);
    case orvanta::PanoramaGrid::Older: return Older(p.id, e.title);
    case orvanta::PanoramaGrid::UserContent: return UserContent(p.id, e.title, p.contentCols, p.contentRows);
  }
  return {};
}

// The examples of the plug-in's browser, then panoramas only tests ask for.
const std::vector<Listed>& Listing() {
  // Initialised on first use and only read after that.
  static const std::vector<Listed> listing = [] {
    std::vector<Listed> v;
    for (const orvanta::Example& e : orvanta::kExamples) v.push_back({EntryOf(e), e.panorama.style});
    v.push_back({{"test-zoom4only", "Test zoom 4 only", false, 0, 0, 16, 8, 0, 0}, Style::Nature});
    v.push_back({Ordinary("test-ordinary", "Test ordinary"), Style::Coast});
    v.push_back({UserContent("test-uc/6x3", "Test user content 6x3", 6, 3), Style::Desert});
    v.push_back({UserContent("test-uc/8x4", "Test user content 8x4", 8, 4), Style::Mountains});
    return v;
  }();
  return listing;
}

// Linear scan; the first entry with the id wins.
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
  // Unlisted ids get a style too, the same one on every call for a given id, by HashId modulo the
  // nine styles.
  return kAny[HashId(id) % (sizeof(kAny) / sizeof(kAny[0]))];
}

}  // namespace panorama
