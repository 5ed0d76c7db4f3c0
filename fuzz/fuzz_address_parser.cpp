// libFuzzer target: the input bytes are a pasted address (Latin-1, one byte a character, exact length).
// GetPanoId runs on it with diagnostics off and on, ReplaceAll with the parser's "%2F" -> "/"; a broken
// invariant traps, and libFuzzer keeps the input as a crash artifact.
//
// No host runs here: the target hands the layer's own c4d_main a table whose console_print collects the
// lines and whose other entries are stubs answering zero. Everything runs on libFuzzer's one thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "address_parser.h"
#include "ge_sdk.h"
#include "service_hosts.h"

extern "C" int32_t c4d_main(int32_t action, void* p1, void* p2, void* p3);

// The plug-in's hooks, which the layer's c4d_main forwards to; the parser needs none of them.
int32_t StartPlugin() { return 1; }
void EndPlugin() {}
bool HandlePluginMessage(int32_t /*id*/, void* /*data*/) { return true; }

namespace {

std::vector<std::string> g_console;  // lines of the current call, cleared before each

void CollectLine(const char* line) { g_console.emplace_back(line); }

// A typed stub for every other entry, so no call goes through a mismatched function type.
template <typename Entry>
struct Stub;
template <typename Result, typename... Parameters>
struct Stub<Result (*)(Parameters...)> {
  static Result Call(Parameters...) { return Result(); }
};

// Lives for the whole process: the layer keeps a pointer to it from the load on.
GeHostTable MakeTable() {
  GeHostTable table{};
  table.size = sizeof(GeHostTable);
  table.version = GE_HOST_TABLE_VERSION;
#define FUZZ_STUB_ENTRY(result, name, parameters) table.name = &Stub<decltype(table.name)>::Call;
  GE_HOST_TABLE_ENTRIES(FUZZ_STUB_ENTRY)
#undef FUZZ_STUB_ENTRY
  table.console_print = &CollectLine;
  return table;
}
GeHostTable g_table = MakeTable();
char g_modulePath[] = "/fuzz/OrvantaHDR/OrvantaHDR.so";

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

size_t CountSlashCodes(const std::u32string& text) {
  size_t count = 0;
  for (size_t at = text.find(U"%2F"); at != std::u32string::npos; at = text.find(U"%2F", at + 3)) ++count;
  return count;
}

// Whether id equals address[from, end) for some end, with every "%2F" lying wholly inside that range
// replaced by "/". A "%2F" cut by the end of the range stays text.
bool MatchesWithSlashesFrom(const std::u32string& address, size_t from, const std::u32string& id) {
  size_t a = from;
  for (size_t k = 0; k < id.size();) {
    if (a >= address.size()) return false;
    if (address.compare(a, 3, U"%2F") == 0) {
      if (id[k] == U'/') {
        a += 3;
        ++k;
        continue;
      }
      const size_t left = id.size() - k;
      return left <= 2 && address.compare(a, left, id, k, left) == 0;
    }
    if (address[a] != id[k]) return false;
    ++a;
    ++k;
  }
  return true;
}

bool IsSubstringWithSlashes(const std::u32string& address, const std::u32string& id) {
  for (size_t from = 0; from <= address.size(); ++from) {
    if (MatchesWithSlashesFrom(address, from, id)) return true;
  }
  return false;
}

struct Parse {
  int32_t result;
  GeString pano;
  int32_t YN3e;
  std::vector<std::string> console;
};

Parse RunParser(const GeString& address, int32_t debug) {
  Parse parse{};
  // A character no Latin-1 address can hold, so an untouched pano is told apart from any cut id; YN3e
  // starts at 1 so a parser that forgets to clear it is caught.
  parse.pano.chars = U"\U0001F5FFsentinel";
  parse.YN3e = 1;
  g_console.clear();
  parse.result = GetPanoId(address, parse.pano, debug, parse.YN3e);
  parse.console = g_console;
  return parse;
}

void CheckParser(const GeString& address) {
  const Parse quiet = RunParser(address, 0);
  const Parse loud = RunParser(address, 1);
  const std::u32string& text = address.chars;

  for (const Parse* parse : {&quiet, &loud}) {
    Check(parse->result == 0 || parse->result == 1);
    Check(parse->YN3e == 0 || parse->YN3e == 1);
    Check(parse->YN3e == 0 || parse->result == 1);
    if (parse->result == 0) {
      Check(parse->pano.chars == U"\U0001F5FFsentinel");
      Check(parse->YN3e == 0);
    }
  }
  Check(quiet.console.empty());
  Check(quiet.result == loud.result);
  Check(quiet.YN3e == loud.YN3e);
  Check(quiet.pano.chars == loud.pano.chars);

  if (quiet.result == 1) {
    const std::u32string& id = quiet.pano.chars;
    const bool userContent = text.find(Literal(orvanta::kUserContentWord).chars) != std::u32string::npos;
    Check(text.find(id) != std::u32string::npos || (userContent && IsSubstringWithSlashes(text, id)));
  }
}

void CheckReplaceAll(const GeString& address) {
  GeString text;
  CopyInto(address, text);
  const size_t codes = CountSlashCodes(address.chars);
  ReplaceAll(text, Literal("%2F"), Literal("/"));
  Check(text.chars.find(U"%2F") == std::u32string::npos);
  Check(text.chars.size() + 2 * codes == address.chars.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  Check(c4d_main(GE_ACTION_LOAD, reinterpret_cast<void*>(static_cast<intptr_t>(GE_HOST_API_VERSION)), &g_table,
                 g_modulePath) == 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pasted addresses are short; longer inputs only slow the search down.
  if (size > 1 << 16) return -1;
  GeString address;
  SetText(address, reinterpret_cast<const char*>(data), static_cast<int32_t>(size), GE_ENCODING_LATIN1);
  Check(Length(address) == static_cast<int32_t>(size));
  CheckParser(address);
  CheckReplaceAll(address);
  return 0;
}
