// Where the plug-in reaches the imagery service, the web map and the maker. One place for every address.
#pragma once

namespace orvanta {
// The word that marks a user-content panorama: it is part of the host names of the user-content image
// servers, which user-content addresses carry inside their data parameter.
constexpr const char* kUserContentWord = "googleusercontent";
constexpr const char* kUserContentEndpoint = "lh3.googleusercontent.com";
constexpr const char* kTileEndpoint = "cbk0.google.com";
constexpr const char* kWebMapHost = "www.google.com";      // international web map
constexpr const char* kWebMapHostDutch = "www.google.nl";  // Dutch web map
constexpr const char* kUserContentHostA = "lh3.googleusercontent.com";
constexpr const char* kUserContentHostB = "lh4.googleusercontent.com";
constexpr const char* kUserContentHostC = "lh5.googleusercontent.com";
constexpr const char* kWebMapStart = "https://www.google.com/maps";
constexpr const char* kMakerWeb = "https://www.orvanta.example";
constexpr const char* kMakerManual = "https://www.orvanta.example/manuals/Orvanta%20manual.pdf";
constexpr const char* kMakerBlog = "https://blog.orvanta.example";
}  // namespace orvanta
