#pragma once

// A served hill as it stands: everything its pages and its API are made from.
#include "hill/commands.h"

#include <string>
#include <vector>

namespace ternox::server {

// Something that came or left, as the events page and the feed tell it.
struct TEvent {
    enum class TKind { Entered, DidNotStay, PushedOff, Replaced };
    TKind Kind = TKind::Entered;
    std::string Time; // ISO 8601, UTC
    int64_t Program = 0;
    int64_t By = 0; // the add that pushed it off or replaced it
    int64_t Rank = 0; // on arrival
    int64_t Residents = 0; // on arrival
};

// A served hill as it stands.
struct TView {
    std::string Name; // in the hill's links: /NAME/
    hill::TSettings Settings;
    std::vector<hill::TProgramRow> Programs; // every program that came, by number
    std::vector<hill::TPairingRow> Pairings;
    std::vector<hill::TStanding> Standings; // the residents, best first
    std::vector<hill::TQueueRow> Queue; // oldest first, secrets blanked
    std::vector<TEvent> Events; // newest first
    std::string StandingsPage; // made once a view, for the page asked for most
    int64_t Fighting = 0; // the entry the worker fights now, 0 for none

    const hill::TProgramRow* Program(int64_t id) const;
    const hill::TQueueRow* Entry(int64_t id) const;
    // The queue entry a program came from, if it came by the server.
    const hill::TQueueRow* EntryOf(int64_t program) const;
    std::string AuthorOf(int64_t program) const;
    // Waiting entries ahead of `entry`, from 1; 0 when it waits no more.
    size_t Position(int64_t entry) const;
    size_t Waiting() const;
};

} // namespace ternox::server
