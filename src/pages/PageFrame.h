#pragma once
// Pieces every generated page shares: head, theme rules, headers, script
// footers, the book card, image addresses and the marker splice.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Json.h"

namespace tavirel::pages {

// Base address of the lending service, without a trailing "/": the
// environment variable TAVIREL_SERVICE_URL, else the built-in address.
std::string serviceAddress();
// "scheme://host:port" in lower case with the port always written, for http
// and https addresses; empty for anything else.
std::string originOf(std::string_view url);
// The picture hosts the panes may load from: the service's own origin, and
// those the service's answers name for pictures (a full address such as the
// intro picture's is added when a page shows it). Safe from any thread.
void allowPictureAddress(std::string_view url);
bool pictureOriginAllowed(std::string_view origin);

std::string coverUrl(std::string_view file);
std::string bannerUrl(std::string_view file);
std::string logoUrl(std::string_view file);

// A CSS colour from the client settings, kept to the characters colours use,
// so a value can never close the rule or the style block.
std::string cssColor(const Json& clientData, std::string_view key);

// A call of `app`: each argument written as an escaped script string.
std::string appCall(std::string_view fn, std::initializer_list<std::string_view> textArgs);

// Attribute text that keeps markup for the page to clean before showing it;
// line breaks are written as references so the value stays on one line.
std::string attrValue(std::string_view text);
// An element that receives the cleaned markup once the page has loaded.
std::string safeMarkup(std::string_view openTag, std::string_view closeTag, std::string_view markup);

enum class Sheets { Login, Category, Detail, Index };
std::string headHtml(std::string_view title, Sheets sheets);
std::string styleBlock(const std::string& rules);

// Theme rules by their names: C1..C7 as one set, M1, M2, H1, B1, B2, L1..L3.
std::string coreRules(const Json& cd);
std::string moreRules(const Json& cd);     // M1, M2
std::string hoverTabRule(const Json& cd);  // H1
std::string bacaRules(const Json& cd, bool withBorder);  // B1, B2
std::string loginRules(const Json& cd);    // L1, L2, L3
std::string listStyles();

enum class HeaderKind { Home, Browse };
// keyword: written as the search box's value when set (search result pages).
std::string headerHtml(const Json& cd, HeaderKind kind, std::string_view conceptLabel,
                       const std::string* keyword = nullptr);

// Script tags by short name: "jquery", "bootstrap", "lazyload", "slick",
// "rating", "select2", "main".
std::string scriptTags(std::initializer_list<std::string_view> names);
// DOMPurify and the step that fills every element carrying kept markup.
std::string safeMarkupScripts();
std::string searchSubmitScript();
std::string ratingOptions();
std::string listScript();
// Filter menu and account menu for pages that do not load the page script.
std::string menuScript();

// One book card on one line; the opening call gets the book's id_konten.
// Attributes that make a clickable element other than a link or button
// reachable with Tab and pressed with Enter or Space, as a button is.
std::string keyboardPress(std::string_view role);

std::string bookCard(const Json& book, std::string_view openFn);

// Replaces each line equal to `marker` by `items` (trimmed), a line break and
// the marker; each other line goes through `edit` (may return it unchanged).
// Returns the new file text, lines ended by CR LF.
std::string spliceMarker(std::string_view fileText, std::string_view marker, std::string_view items,
                         const std::function<std::string(const std::string&)>& edit);

std::string trim(std::string_view s);
std::string removeCRLF(std::string s);
std::string lower(std::string s);

}  // namespace tavirel::pages
