/*
 * Feeds nlohmann's SAX parser a handler that builds the value itself, so that depth is checked as
 * each container opens. The public templates differ only in the flags they pass to run, which
 * refuses NUL bytes, drives one Builder through the text and turns the outcome into a value, a
 * discarded value or an exception. Builder keeps a stack of pointers to the open containers; its
 * callbacks return true to go on and false to stop the parse.
 */
#include "bounded_json.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace boundedjson {

// Shares id 101 with nlohmann's parse_error but does not derive from it, so a handler that catches
// parse_error alone misses this one.
DepthError::DepthError()
    : nlohmann::json::exception(
          101, ("[json.exception.parse_error.101] nesting deeper than " + std::to_string(maxDepth)).c_str())
{}

namespace {

// A SAX handler that builds the value like nlohmann's own, refusing nesting past maxDepth. When
// dropping, the top-level member that went too deep is removed and the rest of it skipped.
template <class Json> class Builder {
public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    explicit Builder(bool dropDeep) : dropDeep_(dropDeep) {}

    Json root;
    bool tooDeep = false;
    std::exception_ptr error;

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(number_integer_t v) { return put(v); }
    bool number_unsigned(number_unsigned_t v) { return put(v); }
    bool number_float(number_float_t v, const string_t &) { return put(v); }
    bool string(string_t &v) { return put(std::move(v)); }
    bool binary(binary_t &v) { return put(std::move(v)); }
    bool start_object(std::size_t) { return open(nlohmann::json::value_t::object); }
    bool start_array(std::size_t) { return open(nlohmann::json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t &k)
    {
        if (skipping_) return true;
        // Only a key of the outermost object is kept: it names the member to erase if something
        // below it goes too deep.
        if (open_.size() == 1) topKey_ = k;
        // Creates the entry as null, or finds the earlier one for a repeated key, so the last
        // value wins; place fills it next.
        member_ = &(*open_.back())[k];
        return true;
    }

    template <class Exception> bool parse_error(std::size_t, const std::string &, const Exception &e)
    {
        // The exception's type is deduced, so the copy keeps its full type when run rethrows it.
        error = std::make_exception_ptr(e);
        return false;
    }

private:
    // Stores the value as the root, an array's new last element or the pending member, and returns
    // its address for open to push. Addresses on the stack stay valid because only the innermost
    // open container grows.
    template <class Value> Json *place(Value &&v)
    {
        if (open_.empty()) {
            root = Json(std::forward<Value>(v));
            return &root;
        }
        Json &parent = *open_.back();
        if (parent.is_array()) {
            parent.emplace_back(std::forward<Value>(v));
            return &parent.back();
        }
        *member_ = Json(std::forward<Value>(v));
        return member_;
    }

    template <class Value> bool put(Value &&v)
    {
        if (!skipping_) place(std::forward<Value>(v));
        return true;
    }

    bool open(nlohmann::json::value_t kind)
    {
        if (skipping_) {
            ++skipping_;
            return true;
        }
        if (open_.size() >= maxDepth) {
            if (!dropDeep_ || open_.size() < 2) {
                tooDeep = true;
                return false;
            }
            // Everything below the top level still open belongs to the member being dropped.
            skipping_ = open_.size();
            // With 64 open, 63 lie below the top level and the refused one makes 64, so skipping_
            // starts at 64 and reaches 0 just as the dropped member closes. The pointers cut off
            // here would dangle after the erase.
            open_.resize(1);
            Json &top = *open_.back();
            if (top.is_array())
                top.erase(top.size() - 1);
            else
                top.erase(topKey_);
            return true;
        }
        open_.push_back(place(kind));
        return true;
    }

    bool close()
    {
        if (skipping_)
            --skipping_;
        else
            open_.pop_back();
        return true;
    }

    const bool dropDeep_;
    std::vector<Json *> open_;
    Json *member_ = nullptr;
    string_t topKey_;
    std::size_t skipping_ = 0; // containers still open inside a dropped member
};

template <class Json> Json run(std::string_view text, bool dropDeep, bool throwing)
{
    // nlohmann's reader takes a NUL for the end of the input, so "123" NUL "x" would read as 123. A raw
    // NUL is never valid JSON, inside a document or after it.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        if (!throwing) return Json(nlohmann::json::value_t::discarded);
        throw nlohmann::json::parse_error::create(101, nul + 1, "syntax error: a NUL byte", nullptr);
    }
    Builder<Json> builder(dropDeep);
    // A syntax error still fails the whole parse, even inside a member being dropped.
    if (Json::sax_parse(text.begin(), text.end(), &builder)) return std::move(builder.root);
    if (!throwing) return Json(nlohmann::json::value_t::discarded);
    if (builder.tooDeep) throw DepthError();
    if (builder.error) std::rethrow_exception(builder.error);
    throw DepthError(); // not reached: the parser stops only through the handler
}

} // namespace

template <class Json> Json parse(std::string_view text)
{
    return run<Json>(text, false, true);
}

template <class Json> Json tryParse(std::string_view text)
{
    return run<Json>(text, false, false);
}

template <class Json> Json tryParseDroppingDeep(std::string_view text)
{
    return run<Json>(text, true, false);
}

// The templates are defined only here, so another Json type would need its own instantiation to
// link.
template nlohmann::json parse<nlohmann::json>(std::string_view);
template nlohmann::ordered_json parse<nlohmann::ordered_json>(std::string_view);
template nlohmann::json tryParse<nlohmann::json>(std::string_view);
template nlohmann::ordered_json tryParse<nlohmann::ordered_json>(std::string_view);
template nlohmann::json tryParseDroppingDeep<nlohmann::json>(std::string_view);
template nlohmann::ordered_json tryParseDroppingDeep<nlohmann::ordered_json>(std::string_view);

} // namespace boundedjson
