// Where the plug-in reaches the imagery service, the web map and the maker. One place for every address.
#pragma once

namespace orvanta {
// The word that marks a user-content panorama: it is part of the host names of the user-content image
// servers, which user-content addresses carry inside their data parameter.
constexpr const char* kUserContentWord = "googleusercontent";
// The user-content image servers; example addresses carry their names.
constexpr const char* kUserContentHostA = "lh3.googleusercontent.com";
constexpr const char* kUserContentHostB = "lh4.googleusercontent.com";
constexpr const char* kUserContentHostC = "lh5.googleusercontent.com";
// The endpoints the worker downloads from: user-content tiles from the first of those servers.
constexpr const char* kUserContentEndpoint = kUserContentHostA;
constexpr const char* kTileEndpoint = "cbk0.google.com";
constexpr const char* kWebMapHost = "www.google.com";      // international web map
constexpr const char* kWebMapHostDutch = "www.google.nl";  // Dutch web map
constexpr const char* kWebMapStart = "https://www.google.com/maps";
constexpr const char* kMakerWeb = "https://www.orvanta.example";
constexpr const char* kMakerManual = "https://www.orvanta.example/manuals/Orvanta%20manual.pdf";
constexpr const char* kMakerBlog = "https://blog.orvanta.example";
}  // namespace orvanta
