// The records that carry the site's state into the shell: Update (the answer of the updates endpoint,
// handed over by desktop_update), and its elements Notice and Find.
//
// They are read from the JSON value that the host parsed from a page call, with the rules and error
// texts of the JSON reader the site's client was written against: each record is accepted as an
// object or as an array of its fields in declaration order, null is never a value, unlisted keys are
// ignored, and the first failure refuses the whole record. An integer beyond the 64-bit ranges comes
// as the host's reader keeps it (host::big_integer_subtype) and is refused as out of range.
#pragma once

#include "host/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace shell {

struct Notice {
    std::string id; // the de-duplication key, compared byte for byte
    std::string title;
    std::string body;

    bool operator==(const Notice&) const = default;
};

struct Find {
    std::string title;
    std::string stream;
    std::string path; // a site path; opened in the main window
    bool unread = false;

    bool operator==(const Find&) const = default;
};

struct Update {
    bool signed_in = false;
    std::int64_t unread_total = 0;
    std::vector<Notice> notifications;
    std::vector<Find> latest;

    bool operator==(const Update&) const = default;
};

// Fail with ErrorCode::invalid_argument and the reader's text ("missing field `signed_in`",
// "invalid type: string \"3\", expected i64", ...).
host::Result<Update> read_update(const nlohmann::json&);
host::Result<Notice> read_notice(const nlohmann::json&);
host::Result<Find> read_find(const nlohmann::json&);
// A text by the same rules: a JSON string, taken as it stands.
host::Result<std::string> read_text(const nlohmann::json&);

// The object form of each record; read_* gives the record back.
nlohmann::json to_json(const Update&);
nlohmann::json to_json(const Notice&);
nlohmann::json to_json(const Find&);

} // namespace shell
