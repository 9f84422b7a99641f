#pragma once
// Whether this platform's web view gives the page a speech recognition
// service. The page uses the web engine only where its user agent says
// Windows; on Linux the page runs in Chromium without "Windows" in its user
// agent, so the web engine never runs here and this platform answers no.
namespace korvex::platform {

constexpr bool web_view_offers_speech() { return false; }

}  // namespace korvex::platform
