// The example table: the one place an example of the browser is written. Each row holds what every part
// of the tree needs of it: the plug-in's browser (id, category, title, thumbnail file) and hand-over (the
// main dialog's own title and the address), and the local imagery service's catalogue and the resource
// generator (the panorama id, its tile grid and the look of its scene). The plug-in copies the columns it
// needs into tables of its own at compile time, so the module holds no column it does not use.
// The texts are 8-bit: the addresses of 9504 and 9510 carry the Latin-1 bytes 0xE8 and 0xEB.
#pragma once
#include <cstddef>
#include <cstdint>

// The browser's four categories: menu items, each a page of EXAMPLES_PER_CATEGORY thumbnails. The table's
// rows run through them in this order.
enum ExampleCategoryIds : int32_t {
  CATEGORY_UNDERWATER = 9106,
  CATEGORY_NATURE = 9107,
  CATEGORY_ARCHITECTURE = 9108,
  CATEGORY_INSIDE = 9109,
};
constexpr int32_t FIRST_CATEGORY_ID = CATEGORY_UNDERWATER;
constexpr int32_t LAST_CATEGORY_ID = CATEGORY_INSIDE;
constexpr int32_t EXAMPLES_PER_CATEGORY = 6;  // three rows of two in the browser's grid

namespace orvanta {

// The hosts an address names; the plug-in holds their names (service_hosts.h).
enum class ExampleHost { None, WebMap, WebMapDutch, UserContentA, UserContentB, UserContentC };

// What the main dialog receives for an example: its own title for the name field, and the address
// "https://", host, rest, and for a user-content example the image server's host inside the data
// parameter, then contentRest.
struct ExampleHandOver {
  const char* name;
  ExampleHost host;
  const char* rest;
  ExampleHost contentHost = ExampleHost::None;
  const char* contentRest = nullptr;
};

// What the local imagery service serves for an example, and what its thumbnail shows.
enum class PanoramaGrid {
  Ordinary,     // zoom 5 of 26 x 13 tiles and zoom 4
  Older,        // zoom 5 of 18 x 9 tiles and zoom 4
  UserContent,  // one grid of its own, contentCols x contentRows
};
enum class SceneStyle { Underwater, Coast, Nature, Mountains, Desert, Architecture, Street, Inside, Cave };
struct ExamplePanorama {
  const char* id;  // as the address carries it, with "/" for each "%2F"
  PanoramaGrid grid;
  SceneStyle style;
  int32_t contentCols = 0;
  int32_t contentRows = 0;
};

struct Example {
  int32_t id;             // the thumbnail button's gadget id and the hand-over's value
  int32_t category;       // the browser's menu item that shows it
  const char* title;      // the browser's tooltip and caption
  const char* thumbnail;  // file in res/hdr
  ExampleHandOver handOver;
  ExamplePanorama panorama;
};

// Ids run on by one from the first row; rows run through the categories in order, EXAMPLES_PER_CATEGORY
// each. The checks below the table hold the shape.
inline constexpr Example kExamples[] = {
    {9502, CATEGORY_UNDERWATER, "Ocean Humpback Whales", "Ocean Humpback Whales.jpg",
     {"Ocean Humpback Whale", ExampleHost::WebMap,
      "/maps/@-21.2039821,-159.8370087,3a,75y,343.58h,81.22t/data=!3m6!1e1!3m4!1s2F9oyDH7G4QAAAQo8BVSfQ!3e2!7i9500!8i4750"},
     {"2F9oyDH7G4QAAAQo8BVSfQ", PanoramaGrid::Older, SceneStyle::Underwater}},
    {9503, CATEGORY_UNDERWATER, "Wilson-Island", "Wilson-Island.jpg",
     {"Wilson-Island", ExampleHost::WebMap,
      "/maps/@-23.3033911,151.9149548,3a,75y,27.99h,73.73t/data=!3m7!1e1!3m5!1sTNE1NPAnEUNYhGk9kFWyJw!2e0!3e2!7i13312!8i6656?hl=en"},
     {"TNE1NPAnEUNYhGk9kFWyJw", PanoramaGrid::Ordinary, SceneStyle::Coast}},
    {9504, CATEGORY_UNDERWATER, "Great Barrier Reef", "Great_Barrier_Reef.jpg",
     {"Great Barrier Reef", ExampleHost::WebMapDutch,
      "/maps/place/Groot+Barri\xE8" "rerif/@-23.307535,151.9144488,3a,66.8y,66.61h,82.12t/data=!3m4!1e1!3m2!1sQ0jgJt0l04i7KJyR4xJkKg!2e0!4m2!3m1!1s0x697ad7abb231668b:0xd053f150780e846a"},
     {"Q0jgJt0l04i7KJyR4xJkKg", PanoramaGrid::Ordinary, SceneStyle::Underwater}},
    {9505, CATEGORY_UNDERWATER, "Heron Island", "Heron-Island.jpg",
     {"Heron Island", ExampleHost::WebMap,
      "/maps/place/heron+island+resort/@-23.4428956,151.9065836,3a,75y,326.06h,72.87t/data=!3m7!1e1!3m5!1sCWskcsTEZBNXaD8gG-zATA!2e0!3e2!7i13312!8i6656!4m2!3m1!1s0x0:0xf9c543b5a04bbd92!6m1!1e1?hl=en"},
     {"CWskcsTEZBNXaD8gG-zATA", PanoramaGrid::Ordinary, SceneStyle::Coast}},
    {9506, CATEGORY_UNDERWATER, "Cheeky Rocks", "Cheeky Rocks.jpg",
     {"Cheeky Rocks", ExampleHost::WebMap,
      "/maps/@24.9045028,-80.6166524,3a,75y,105.07h,66.76t/data=!3m6!1e1!3m4!1suCLLVGXNnIIAAAQo8B6gTA!3e2!7i9500!8i4750"},
     {"uCLLVGXNnIIAAAQo8B6gTA", PanoramaGrid::Older, SceneStyle::Underwater}},
    {9507, CATEGORY_UNDERWATER, "Aquarius Reef", "Aquarius Reef.jpg",
     {"Aquarius Reef", ExampleHost::WebMap,
      "/maps/@24.9504929,-80.4540689,3a,75y,132.6h,86.13t/data=!3m6!1e1!3m4!1sMsYwoi2mM9QAAAQYn9Gl5w!3e2!7i9500!8i4750"},
     {"MsYwoi2mM9QAAAQYn9Gl5w", PanoramaGrid::Older, SceneStyle::Underwater}},
    {9508, CATEGORY_NATURE, "Colorado River", "Colorado_River.jpg",
     {"Colorado River", ExampleHost::WebMap,
      "/maps/@36.6274836,-111.772894,3a,75y,40.84h,102.35t/data=!3m6!1e1!3m4!1st5PmvtZXbss2Tx0YDJNEBw!2e0!7i13312!8i6656"},
     {"t5PmvtZXbss2Tx0YDJNEBw", PanoramaGrid::Ordinary, SceneStyle::Mountains}},
    {9509, CATEGORY_NATURE, "Parco delle Orobie Bergamasche", "Parco delle Orobie Bergamasche.jpg",
     {"Parco delle Orobie Bergamasche", ExampleHost::WebMap,
      "/maps/@46.0504578,9.6561538,3a,75y,113.21h,96.9t/data=!3m6!1e1!3m4!1sUw-lGXkFSERlO3_h7UWtpg!3e5!7i13312!8i6656"},
     {"Uw-lGXkFSERlO3_h7UWtpg", PanoramaGrid::Older, SceneStyle::Mountains}},
    {9510, CATEGORY_NATURE, "Dune45", "Dune45_02.jpg",
     {"Dune45", ExampleHost::WebMapDutch,
      "/maps/place/Dune+45,+Namibi\xEB" "/@-24.7274095,15.4718987,3a,75y,156.72h,74.09t/data=!3m8!1e1!3m6!1s-UfFCI4Zibb0%2FVj0_I9hcDJI%2FAAAAAAAABLM%2Fr7DYPTTfeXM!2e4!3e11!6s%2F%2F",
      ExampleHost::UserContentA,
      "%2F-UfFCI4Zibb0%2FVj0_I9hcDJI%2FAAAAAAAABLM%2Fr7DYPTTfeXM%2Fw203-h101-n-k-no%2F!7i10240!8i5120!4m2!3m1!1s0x1c7273b84044bc2b:0x3f910a86aa2c5080!6m1!1e1"},
     {"-UfFCI4Zibb0/Vj0_I9hcDJI/AAAAAAAABLM/r7DYPTTfeXM", PanoramaGrid::UserContent, SceneStyle::Desert, 8, 4}},
    {9511, CATEGORY_NATURE, "Jasper", "Jasper.jpg",
     {"Jasper", ExampleHost::WebMapDutch,
      "/maps/place/Jasper,+Alberta+T0E,+Canada/@52.6820529,-118.0453277,3a,75y,199.11h,80.61t/data=!3m8!1e1!3m6!1s-PLkbGYmNgbE%2FUfhNR1ttXxI%2FAAAAAAABd7c%2Fs9EuPdljEuk!2e4!3e11!6s%2F%2F",
      ExampleHost::UserContentB,
      "%2F-PLkbGYmNgbE%2FUfhNR1ttXxI%2FAAAAAAABd7c%2Fs9EuPdljEuk%2Fw203-h101-n-k-no%2F!7i9628!8i4814!4m2!3m1!1s0x53832b0868553e29:0x1f2002bd0b192882!6m1!1e1"},
     {"-PLkbGYmNgbE/UfhNR1ttXxI/AAAAAAABd7c/s9EuPdljEuk", PanoramaGrid::UserContent, SceneStyle::Mountains, 6, 3}},
    {9512, CATEGORY_NATURE, "Yosemity", "Yosemity_02.jpg",
     {"Yosemity", ExampleHost::WebMap,
      "/maps/place/Yosemite+National+Park/@37.7489169,-119.5490669,3a,75y,10.2h,107.37t/data=!3m8!1e1!3m6!1s-iMxdUXusGwY%2FVblo_xZylwI%2FAAAAAAAAOWo%2FAt_ROYkpA5g!2e4!3e11!6s%2F%2F",
      ExampleHost::UserContentB,
      "%2F-iMxdUXusGwY%2FVblo_xZylwI%2FAAAAAAAAOWo%2FAt_ROYkpA5g%2Fw203-h101-n-k-no%2F!7i9728!8i4864!4m2!3m1!1s0x8096f09df58aecc5:0x2d249c2ced8003fe!6m1!1e1?hl=en"},
     {"-iMxdUXusGwY/Vblo_xZylwI/AAAAAAAAOWo/At_ROYkpA5g", PanoramaGrid::UserContent, SceneStyle::Nature, 8, 4}},
    {9513, CATEGORY_NATURE, "Sossusvlei", "Sossusvlei.jpg",
     {"Sossusvlei", ExampleHost::WebMapDutch,
      "/maps/place/Sossusvlei+Lodge/@-24.4854919,15.79981,3a,75y,96.94h,81.87t/data=!3m8!1e1!3m6!1s-GlP84_n_tr0%2FVkFmryk5QVI%2FAAAAAAACiBo%2FwBAuXloEZaI!2e4!3e11!6s%2F%2F",
      ExampleHost::UserContentC,
      "%2F-GlP84_n_tr0%2FVkFmryk5QVI%2FAAAAAAACiBo%2FwBAuXloEZaI%2Fw244-h100-n-k-no%2F!7i10752!8i4396!4m2!3m1!1s0x1c728a898d7e6c0b:0x36bc4eb7530c6601!6m1!1e1"},
     {"-GlP84_n_tr0/VkFmryk5QVI/AAAAAAACiBo/wBAuXloEZaI", PanoramaGrid::UserContent, SceneStyle::Desert, 7, 3}},
    {9514, CATEGORY_ARCHITECTURE, "Amsterdam Arena", "AmsterdamArena.jpg",
     {"Amsterdam Arena", ExampleHost::WebMap,
      "/maps/@52.3143414,4.9418766,3a,75y,318.89h,106.43t/data=!3m6!1e1!3m4!1sIucFs2ZjSTM70FtZbkx5ig!2e0!7i13312!8i6656"},
     {"IucFs2ZjSTM70FtZbkx5ig", PanoramaGrid::Ordinary, SceneStyle::Architecture}},
    {9515, CATEGORY_ARCHITECTURE, "Ferrari Vineyards", "Ferrari_Vineyards.jpg",
     {"Ferrari Vineyard", ExampleHost::WebMap,
      "/maps/@38.7114478,-122.9785626,3a,75y,303.52h,82.18t/data=!3m7!1e1!3m5!1sviFr5VqhwQAAAAQqh8k5gw!2e0!3e2!7i13312!8i6656"},
     {"viFr5VqhwQAAAAQqh8k5gw", PanoramaGrid::Ordinary, SceneStyle::Nature}},
    {9516, CATEGORY_ARCHITECTURE, "The White House", "The_White_House.jpg",
     {"The White House", ExampleHost::WebMap,
      "/maps/@38.8975877,-77.0364906,3a,75y,338.93h,85.27t/data=!3m6!1e1!3m4!1s5asA3Wpe9T46TYSIcJB7TQ!2e0!7i13312!8i6656"},
     {"5asA3Wpe9T46TYSIcJB7TQ", PanoramaGrid::Ordinary, SceneStyle::Architecture}},
    {9517, CATEGORY_ARCHITECTURE, "Art Museum", "Art_Museum.jpg",
     {"Art Museum", ExampleHost::WebMap,
      "/maps/@38.8977557,-77.0236563,3a,75y,6.21h,87.24t/data=!3m6!1e1!3m4!1sYJzfS8912EA9j-IV9nt7zA!2e0!7i13312!8i6656"},
     {"YJzfS8912EA9j-IV9nt7zA", PanoramaGrid::Ordinary, SceneStyle::Inside}},
    {9518, CATEGORY_ARCHITECTURE, "Versailles", "Versailles.jpg",
     {"Versailles", ExampleHost::WebMap,
      "/maps/@48.8045405,2.1201304,3a,75y,28.59h,92.64t/data=!3m6!1e1!3m4!1s17LYVJMPu3wMRFiCW8pdGA!2e0!7i13312!8i6656"},
     {"17LYVJMPu3wMRFiCW8pdGA", PanoramaGrid::Ordinary, SceneStyle::Architecture}},
    {9519, CATEGORY_ARCHITECTURE, "Dayamen Street", "Dayamen_Street.jpg",
     {"Dayamen Street", ExampleHost::WebMap,
      "/maps/@34.5575595,117.7424704,3a,75y,179.68h,67.05t/data=!3m7!1e1!3m5!1so51L6PGINmoAAAAGOzOdpw!2e0!3e2!7i13312!8i6656"},
     {"o51L6PGINmoAAAAGOzOdpw", PanoramaGrid::Ordinary, SceneStyle::Street}},
    {9520, CATEGORY_INSIDE, "Airbus A380", "Airbus_A380.jpg",
     {"Airbus A380", ExampleHost::WebMap,
      "/maps/@25.242676,55.3718716,3a,75y,79.18h,75.59t/data=!3m7!1e1!3m5!1sD8Exd_XJqRoAAAQIt3wdRA!2e0!3e2!7i13312!8i6656"},
     {"D8Exd_XJqRoAAAQIt3wdRA", PanoramaGrid::Ordinary, SceneStyle::Inside}},
    {9521, CATEGORY_INSIDE, "Scott's Hut", "Scott's_Hut.jpg",
     {"Scott's Hut", ExampleHost::WebMap,
      "/maps/@-77.6360568,166.4179189,3a,75y,269.82h,80.1t/data=!3m7!1e1!3m5!1sAOKvnQlZrFv4HDLbQd8sHQ!2e0!3e2!7i13312!8i6656"},
     {"AOKvnQlZrFv4HDLbQd8sHQ", PanoramaGrid::Ordinary, SceneStyle::Inside}},
    {9522, CATEGORY_INSIDE, "Hadron_Collider_CERN", "Hadron_Collider_CERN.jpg",
     {"Hadron Collider CERN", ExampleHost::WebMap,
      "/maps/@46.2542851,6.018193,3a,73.7y,179.01h,86.22t/data=!3m7!1e1!3m5!1sRkRJTNK1pB8AAAQJODm7NQ!2e0!3e2!7i13312!8i6656"},
     {"RkRJTNK1pB8AAAQJODm7NQ", PanoramaGrid::Ordinary, SceneStyle::Inside}},
    {9523, CATEGORY_INSIDE, "BatmanCave 2", "BatmanCave2.jpg",
     {"Batman Cave 2", ExampleHost::WebMap,
      "/maps/@42.7616192,-83.2842814,3a,75y,50.73h,79.3t/data=!3m7!1e1!3m5!1snaqv6bz8A1QAAAQvOrBWsw!2e0!3e2!7i8000!8i4000!6m1!1e1"},
     {"naqv6bz8A1QAAAQvOrBWsw", PanoramaGrid::Ordinary, SceneStyle::Cave}},
    {9524, CATEGORY_INSIDE, "Savage Cave Mythbusters", "Savage_Cave_mythbusters.jpg",
     {"Savage Cave Mythbusters", ExampleHost::WebMap,
      "/maps/@37.753891,-122.42066,3a,75y,271.75h,86.21t/data=!3m7!1e1!3m5!1sRf0b4F_6VyMAAAAGOvFc2w!2e0!3e2!7i13312!8i6656"},
     {"Rf0b4F_6VyMAAAAGOvFc2w", PanoramaGrid::Ordinary, SceneStyle::Cave}},
    {9525, CATEGORY_INSIDE, "HMS Ocelot", "HMS_Ocelot.jpg",
     {"HMS Ocelot", ExampleHost::WebMap,
      "/maps/@51.3954954,0.5267054,3a,73.7y,266.49h,81.14t/data=!3m7!1e1!3m5!1sD03HgqkhWFIAAAQJOMnFiA!2e0!3e2!7i13312!8i6656"},
     {"D03HgqkhWFIAAAQJOMnFiA", PanoramaGrid::Ordinary, SceneStyle::Inside}},
};

inline constexpr size_t kExampleCount = sizeof(kExamples) / sizeof(kExamples[0]);

// The category of an example id, 0 for an id that is no example.
constexpr int32_t ExampleCategory(int32_t id) {
  for (const Example& e : kExamples)
    if (e.id == id) return e.category;
  return 0;
}

namespace table_checks {

constexpr bool Same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

constexpr bool IdsRunOn() {
  for (size_t k = 0; k < kExampleCount; ++k)
    if (kExamples[k].id != kExamples[0].id + static_cast<int32_t>(k)) return false;
  return true;
}

constexpr bool CategoriesFull() {
  if (kExampleCount != static_cast<size_t>(EXAMPLES_PER_CATEGORY * (LAST_CATEGORY_ID - FIRST_CATEGORY_ID + 1)))
    return false;
  for (size_t k = 0; k < kExampleCount; ++k)
    if (kExamples[k].category != FIRST_CATEGORY_ID + static_cast<int32_t>(k) / EXAMPLES_PER_CATEGORY) return false;
  return true;
}

// Two rows never share a thumbnail file or a panorama.
constexpr bool Distinct() {
  for (size_t a = 0; a < kExampleCount; ++a)
    for (size_t b = a + 1; b < kExampleCount; ++b)
      if (Same(kExamples[a].thumbnail, kExamples[b].thumbnail) || Same(kExamples[a].panorama.id, kExamples[b].panorama.id))
        return false;
  return true;
}

// The address carries the panorama id right after "!1s", each "/" of the id written "%2F".
constexpr bool Carries(const char* address, const char* id) {
  for (const char* at = address; *at != '\0'; ++at) {
    if (at[0] != '!' || at[1] != '1' || at[2] != 's') continue;
    const char* a = at + 3;
    const char* i = id;
    while (*i != '\0') {
      if (*i == '/' && a[0] == '%' && a[1] == '2' && a[2] == 'F') {
        a += 3;
      } else if (*i != '/' && *a == *i) {
        ++a;
      } else {
        break;
      }
      ++i;
    }
    if (*i == '\0') return true;
  }
  return false;
}

// A user-content example names its image server in the address and has a grid of its own; no other does.
constexpr bool Consistent(const Example& e) {
  const bool content = e.panorama.grid == PanoramaGrid::UserContent;
  const bool sized = e.panorama.contentCols > 0 && e.panorama.contentRows > 0;
  const bool unsized = e.panorama.contentCols == 0 && e.panorama.contentRows == 0;
  const bool named = e.handOver.contentHost != ExampleHost::None && e.handOver.contentRest != nullptr;
  const bool unnamed = e.handOver.contentHost == ExampleHost::None && e.handOver.contentRest == nullptr;
  return e.handOver.host != ExampleHost::None && (content ? sized && named : unsized && unnamed) &&
         Carries(e.handOver.rest, e.panorama.id);
}

constexpr bool RowsConsistent() {
  for (const Example& e : kExamples)
    if (!Consistent(e)) return false;
  return true;
}

}  // namespace table_checks

static_assert(kExampleCount > 0, "the example table is empty");
static_assert(table_checks::IdsRunOn(), "example ids must run on by one from the first row");
static_assert(table_checks::CategoriesFull(),
              "rows must run through the categories in order, EXAMPLES_PER_CATEGORY each");
static_assert(table_checks::Distinct(), "two examples share a thumbnail file or a panorama id");
static_assert(table_checks::RowsConsistent(),
              "an example's address must carry its panorama id after \"!1s\", and name an image server exactly "
              "when its panorama is user content with a grid of its own");

}  // namespace orvanta

// The example ids: the thumbnail buttons and the values the hand-over carries.
constexpr int32_t FIRST_EXAMPLE_ID = orvanta::kExamples[0].id;
constexpr int32_t LAST_EXAMPLE_ID = orvanta::kExamples[orvanta::kExampleCount - 1].id;
