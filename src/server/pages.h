#pragma once

// The served hill's pages: server-rendered HTML in the hill page's look, every text a client
// sent escaped, and nothing but the viewer needing JavaScript.
#include "view.h"

#include <memory>
#include <string>
#include <vector>

namespace ternox::server {

// What the submit form shows again after a refusal.
struct TFormFill {
    std::string Source;
    std::string Author;
    std::string Token; // the form's guard against posts from other sites
};

std::string IndexPage(const std::vector<std::shared_ptr<const TView>>& hills);
std::string StandingsPage(const TView& view);
std::string ProgramPage(const TView& view, const hill::TProgramRow& program);
std::string QueuePage(const TView& view);
std::string EntryPage(const TView& view, const hill::TQueueRow& entry);
std::string SettingsPage(const TView& view);
// The form, empty or refilled, with the reason it was refused and the assembler's messages.
std::string SubmitPage(const TView& view, const TFormFill& fill, const std::string& refusal = {},
    const std::vector<std::string>& diagnostics = {});
std::string AcceptedPage(const TView& view, int64_t entry);
std::string ErrorPage(int status, const std::string& message);
// The events as an Atom feed; `base` is the site's address, for the entries' links.
std::string EventsFeed(const TView& view, const std::string& base);

// The shared frame of every page: head, style, the hill's links and `body`.
std::string Layout(const std::string& title, const std::string& hillName, const std::string& body,
    const std::string& head = {});

// A program's label: "#3 Plague".
std::string ProgramLabel(const TView& view, int64_t id);
// The text of an event, without markup.
std::string EventText(const TView& view, const TEvent& event);

} // namespace ternox::server
