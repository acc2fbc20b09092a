#pragma once

// The JSON twins of the served hill's pages, under /api/.
#include "view.h"

#include <memory>
#include <string>
#include <vector>

namespace ternox::server {

std::string HillsJson(const std::vector<std::shared_ptr<const TView>>& hills);
std::string StandingsJson(const TView& view);
std::string ProgramJson(const TView& view, const hill::TProgramRow& program);
std::string QueueJson(const TView& view);
std::string EntryJson(const TView& view, const hill::TQueueRow& entry);
std::string EventsJson(const TView& view);
std::string SettingsJson(const TView& view);
// A refusal or an error: {"error":"...","status":N,"diagnostics":[...]}.
std::string ErrorJson(
    int status, const std::string& message, const std::vector<std::string>& diagnostics = {});

} // namespace ternox::server
