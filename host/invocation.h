#pragma once
// One page call as the shell sees it: a command name, its JSON arguments and
// the means to answer exactly once.
#include <functional>
#include <memory>
#include <string>

#include "host/call_values.h"
#include "host/json.h"
#include "host/result.h"

namespace host {

// Answers a page call. Copyable handle to one shared answer slot; the first
// ok()/err() wins, later ones are ignored. Safe to call from any thread: the
// answer is delivered on the main thread.
class Reply {
public:
    using Deliver = std::function<void(Result<Json>)>;
    // Takes an answer that is already a JSON value's text (see ok_json_text).
    using DeliverText = std::function<void(std::string)>;
    Reply() = default;
    explicit Reply(Deliver deliver, DeliverText deliver_text = {});

    void ok(Json value) const;
    // Answers with a value given as its JSON text, which must be valid JSON. A
    // large answer (rows of a select) written straight to text never becomes a
    // tree; a reply without a text receiver gets the parsed value.
    void ok_json_text(std::string text) const;
    void err(std::string text) const;
    void finish(Result<Json> result) const;
    bool answered() const;

private:
    struct Slot;
    std::shared_ptr<Slot> slot_;
};

struct Invocation {
    std::string cmd;
    Json args = Json::object();
    // args' "values" array when the call reader kept it out of args (see
    // parse_call); only commands that say so read it here, the rest find it in args.
    CallValues values;
    Reply reply;
};

}  // namespace host
