// GePath as a value: splitting text into folder and name, joining back, and the replace operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ge_string.h"

namespace {

// Builds a GePath straight from its two fields instead of parsing text. This lets ToText and
// ReplaceExtension be tested on splits PathFromText never makes, such as a name that holds a
// slash.
GePath P(const char* folder, const char* name) {
  GePath p;
  p.folder = StringFromUtf8(folder);
  p.name = StringFromUtf8(name);
  return p;
}

// These helpers turn fields and joined text into UTF-8 std::string, so EXPECT_EQ compares plain
// text and prints it readably on failure.
std::string Folder(const GePath& p) { return ToUtf8(p.folder); }
std::string Name(const GePath& p) { return ToUtf8(p.name); }
std::string Text(const GePath& p) { return ToUtf8(ToText(p)); }

struct SplitCase {
  const char* text;
  const char* folder;
  const char* name;
};

// Trailing and doubled slashes are dropped before the split, so "/usr/lib//" gives folder "/usr"
// and name "lib". A lone leading slash stays as folder "/", and text without a slash is all name.
// Each case goes through both the char* and the GeString entry points, which must agree.
TEST(GePathTest, PathFromTextSplitsOffTheLastComponent) {
  const std::vector<SplitCase> cases = {
      {"a/b/c", "a/b", "c"},
      {"/x", "/", "x"},
      {"OrvantaHdr", "", "OrvantaHdr"},
      {"a/b/", "a", "b"},
      {"/usr/lib//", "/usr", "lib"},
      {"a//b", "a", "b"},
      {"/", "/", ""},
      {"", "", ""},
      {"/home/u/\xC3\xA9t\xC3\xA9.hdr", "/home/u", "\xC3\xA9t\xC3\xA9.hdr"},
  };
  for (const auto& c : cases) {
    const GePath p = PathFromText(c.text);
    EXPECT_EQ(Folder(p), c.folder) << "text \"" << c.text << "\"";
    EXPECT_EQ(Name(p), c.name) << "text \"" << c.text << "\"";
    const GePath same = PathFromString(StringFromUtf8(c.text));
    EXPECT_EQ(Folder(same), c.folder) << "string \"" << c.text << "\"";
    EXPECT_EQ(Name(same), c.name) << "string \"" << c.text << "\"";
  }
  // A null pointer reads as empty text.
  EXPECT_EQ(Text(PathFromText(nullptr)), "");
}

struct TextCase {
  const char* folder;
  const char* name;
  const char* expected;
};

// A slash is added only when both parts are non-empty and the folder does not already end in one.
// So "a/" with "n" gives "a/n", and "/" with "" stays "/".
TEST(GePathTest, ToTextJoinsWithOneSlash) {
  const std::vector<TextCase> cases = {
      {"a/b", "c", "a/b/c"}, {"/", "x", "/x"}, {"a/", "n", "a/n"}, {"a", "", "a"},
      {"", "n", "n"},        {"", "", ""},     {"/", "", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(P(c.folder, c.name)), c.expected) << "folder \"" << c.folder << "\" name \"" << c.name << "\"";
  }
}

// Only texts already in normal form, with no trailing or doubled slash, come back unchanged.
TEST(GePathTest, TextRoundTrips) {
  for (const char* text : {"a/b/c", "/x", "OrvantaHdr", "/tmp/orvanta/user/OrvantaHdr/pano.hdr"}) {
    EXPECT_EQ(Text(PathFromText(text)), text);
  }
}

struct PathOpCase {
  const char* what;
  GePath result;
  const char* folder;
  const char* name;
  const char* text;
};

// ReplaceFolder and ReplaceFileName change their first argument in place, so their results are
// made before the table, which stores values. ReplaceFolder uses the whole joined text of its
// argument, so "/new/place/" (parsed as "/new" + "place") becomes folder "/new/place".
// ReplaceFileName keeps "sub/sky.hdr" as one name rather than splitting it again.
TEST(GePathTest, JoinFolderPartAndReplacements) {
  GePath replacedFolder = PathFromText("/old/place/pano.jpg");
  ReplaceFolder(replacedFolder, PathFromText("/new/place/"));
  GePath replacedName = PathFromText("/old/place/pano.jpg");
  ReplaceFileName(replacedName, PathFromText("sub/sky.hdr"));
  const std::vector<PathOpCase> cases = {
      {"Join", Join(PathFromText("/p/plug"), PathFromText("res")), "/p/plug", "res", "/p/plug/res"},
      {"Join nested", Join(PathFromText("/a"), PathFromText("b/c")), "/a", "b/c", "/a/b/c"},
      {"Join root", Join(PathFromText("/"), PathFromText("x")), "/", "x", "/x"},
      {"Join relative", Join(PathFromText("OrvantaHdr"), PathFromText("x.hdr")), "OrvantaHdr", "x.hdr",
       "OrvantaHdr/x.hdr"},
      {"FolderPart", FolderPart(PathFromText("/a/b/c")), "/a", "b", "/a/b"},
      {"FolderPart of /x", FolderPart(PathFromText("/x")), "/", "", "/"},
      {"FolderPart of a name", FolderPart(PathFromText("name")), "", "", ""},
      {"ReplaceFolder", replacedFolder, "/new/place", "pano.jpg", "/new/place/pano.jpg"},
      {"ReplaceFileName", replacedName, "/old/place", "sub/sky.hdr", "/old/place/sub/sky.hdr"},
  };
  // FolderPart splits the folder again: "/a/b/c" yields folder "/a" and name "b", and a bare name
  // has an empty folder and yields an empty path. Each case checks both fields and the joined
  // text.
  for (const auto& c : cases) {
    EXPECT_EQ(Folder(c.result), c.folder) << c.what;
    EXPECT_EQ(Name(c.result), c.name) << c.what;
    EXPECT_EQ(Text(c.result), c.text) << c.what;
  }
}

struct ExtensionCase {
  const char* path;
  const char* suffix;
  const char* expected;
};

// Only a dot in the last component counts, so "/t/v1.2/pano" has no extension and gets ".hdr"
// appended. A leading dot is not an extension (".x" becomes ".x.hdr"), and a trailing dot is
// replaced ("a." becomes "a.hdr"). An empty suffix removes the extension together with its dot.
TEST(GePathTest, ReplaceExtensionReplacesOrAppends) {
  const std::vector<ExtensionCase> cases = {
      {"a.b.exr", "hdr", "a.b.hdr"},
      {".x", "hdr", ".x.hdr"},
      {"pano", "hdr", "pano.hdr"},
      {"pano.jpg", "hdr", "pano.hdr"},
      {"a.", "hdr", "a.hdr"},
      {"/t/v1.2/pano", "hdr", "/t/v1.2/pano.hdr"},
      {"/t/pano.jpg", "hdr", "/t/pano.hdr"},
      {"/t/pano.jpg", "png", "/t/pano.png"},
      {"/t/pano.jpg", "", "/t/pano"},
  };
  for (const auto& c : cases) {
    GePath p = PathFromText(c.path);
    ReplaceExtension(p, c.suffix);
    EXPECT_EQ(Text(p), c.expected) << "path \"" << c.path << "\" suffix \"" << c.suffix << "\"";
  }
  // The dot in "v1.2" lies before the slash inside the name, so it is left alone here too.
  GePath nested = P("/t", "v1.2/pano");  // a name of two components (as Join makes them)
  ReplaceExtension(nested, "hdr");
  EXPECT_EQ(Name(nested), "v1.2/pano.hdr");
  GePath folderOnly = P("/t", "");
  ReplaceExtension(folderOnly, "hdr");
  EXPECT_EQ(Text(folderOnly), "/t") << "a path without a name has no suffix to set";
}

// CopyPath and AssignPath give independent values: the extension added to the copy shows in
// neither the original nor the assigned path. After FreePath the path still reads, as empty, just
// like a fresh NewPath.
TEST(GePathTest, CopyAssignAndFreeAreValueOperations) {
  const GePath original = PathFromText("/a/b");
  GePath copy = CopyPath(original);
  GePath assigned = NewPath();
  AssignPath(assigned, original);
  ReplaceExtension(copy, "hdr");
  EXPECT_EQ(Text(original), "/a/b");
  EXPECT_EQ(Text(copy), "/a/b.hdr");
  EXPECT_EQ(Text(assigned), "/a/b");
  FreePath(assigned);
  EXPECT_EQ(Text(assigned), "");
  EXPECT_EQ(Text(NewPath()), "");
}

}  // namespace
