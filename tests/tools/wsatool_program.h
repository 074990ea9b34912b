// Running wsatool as a program from the tests, and a strict reader for its JSON documents.
#pragma once

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The build must define VORN_BINARY_DIR as a string literal, which the compiler joins to the rest.
// It has to be absolute, because the pipe test starts the program after a `cd`.
inline const std::string kWsatool = VORN_BINARY_DIR "/tools/wsatool/wsatool";

// A strict JSON reader, enough to check wsatool's output: any syntax error fails the test.
// \uDC80 to \uDCFF alone stand for the raw bytes 0x80 to 0xFF (Python's surrogateescape).
struct Json
{
    // Tells which of the fields below holds the value; the others keep their defaults, so reading
    // `number` of a string gives 0 and no error.
    enum Type
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    } type = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // Sorted by key, so the order in the document is lost; of a repeated key the last value stays.
    std::map<std::string, Json> members;

    // Never inserts. An unknown key gives a shared Null value, so lookups can be chained, but an
    // absent key looks like an explicit null; Has() tells the two apart.
    const Json& operator[](const std::string& key) const
    {
        static const Json missing;
        auto it = members.find(key);
        return it == members.end() ? missing : it->second;
    }
    bool Has(const std::string& key) const { return members.count(key) != 0; }
    std::vector<double> Numbers() const
    {
        std::vector<double> out;
        for (const Json& j : items)
            out.push_back(j.number);
        return out;
    }
};

// A recursive descent parser: Value() calls itself for nested values, and all methods move the one
// position `pos_` forward and return false at the first error. Use it for one Parse() only, as
// nothing sets `pos_` back; after a failure the result may be half filled.
class JsonParser
{
public:
    explicit JsonParser(const std::string& s) : s_(s) {}

    // Space may follow the value but nothing else, so "{} x" fails.
    bool Parse(Json* out) { return Value(out) && (Space(), pos_ == s_.size()); }

private:
    void Space()
    {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t' || s_[pos_] == '\r'))
            pos_++;
    }
    // Moves on only if the word matches, so a caller can try one word and then another. What
    // follows the word is not looked at: in "nullx" the "x" is left for the caller to reject.
    bool Literal(const char* word)
    {
        const std::string w(word);
        if (s_.compare(pos_, w.size(), w) != 0)
            return false;
        pos_ += w.size();
        return true;
    }
    bool Hex4(unsigned int* v)
    {
        if (pos_ + 4 > s_.size())
            return false;
        *v = std::stoul(s_.substr(pos_, 4), nullptr, 16);
        pos_ += 4;
        return true;
    }
    // Appends code point `c` as one to four bytes of UTF-8; 0x20AC becomes E2 82 AC.
    static void PutUtf8(unsigned int c, std::string* out)
    {
        if (c < 0x80) {
            *out += static_cast<char>(c);
        } else if (c < 0x800) {
            *out += static_cast<char>(0xC0 | c >> 6);
            *out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out += static_cast<char>(0xE0 | c >> 12);
            *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | c >> 18);
            *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Appends to `*out`, which must therefore start empty, and ends just past the closing quote.
    bool Str(std::string* out)
    {
        if (pos_ >= s_.size() || s_[pos_] != '"')
            return false;
        pos_++;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            // Unsigned, since bytes from 0x80 up would be negative in a signed char and fail the
            // test below.
            const unsigned char c = s_[pos_++];
            if (c < 0x20)
                return false; // control characters must be escaped
            if (c != '\\') {
                *out += static_cast<char>(c);
                continue;
            }
            if (pos_ >= s_.size())
                return false;
            const char e = s_[pos_++];
            // Parallel strings: "n" is at index 5 of the first, the newline at index 5 of the
            // second.
            static const std::string kSimple = "\"\\/bfnrt", kMeaning = "\"\\/\b\f\n\r\t";
            if (kSimple.find(e) != std::string::npos) {
                *out += kMeaning[kSimple.find(e)];
                continue;
            }
            unsigned int c1 = 0, c2 = 0;
            if (e != 'u' || !Hex4(&c1))
                return false;
            if (c1 >= 0xDC80 && c1 <= 0xDCFF) {
                *out += static_cast<char>(c1 - 0xDC00);
            } else if (c1 >= 0xD800 && c1 <= 0xDBFF) {
                if (!Literal("\\u") || !Hex4(&c2) || c2 < 0xDC00 || c2 > 0xDFFF)
                    return false;
                PutUtf8(0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00), out);
            } else {
                PutUtf8(c1, out);
            }
        }
        if (pos_ >= s_.size())
            return false;
        pos_++;
        return true;
    }
    bool Value(Json* out)
    {
        Space();
        if (pos_ >= s_.size())
            return false;
        const char c = s_[pos_];
        // Leaves `*out` untouched, which is right only because callers pass a fresh Json, whose
        // type is Null.
        if (c == 'n')
            return Literal("null");
        if (c == 't' || c == 'f') {
            out->type = Json::Bool;
            out->boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == '"') {
            out->type = Json::String;
            return Str(&out->text);
        }
        if (c == '[' || c == '{') {
            const bool object = c == '{';
            out->type = object ? Json::Object : Json::Array;
            pos_++;
            Space();
            // Empty containers end here, since the loop demands a value; that is also why "[1,]"
            // fails.
            if (pos_ < s_.size() && s_[pos_] == (object ? '}' : ']'))
                return ++pos_, true;
            for (;;) {
                // New in each round, because Str() appends and a null sets nothing.
                Json item;
                std::string key;
                if (object) {
                    Space();
                    if (!Str(&key) || (Space(), !Literal(":")))
                        return false;
                }
                if (!Value(&item))
                    return false;
                if (object)
                    out->members[key] = item;
                else
                    out->items.push_back(item);
                Space();
                if (Literal(","))
                    continue;
                return Literal(object ? "}" : "]");
            }
        }
        size_t used = 0;
        // Checked first because stod would also accept a leading plus sign, which JSON does not
        // allow.
        if (c != '-' && (c < '0' || c > '9'))
            return false;
        out->type = Json::Number;
        out->number = std::stod(s_.substr(pos_), &used);
        pos_ += used;
        return true;
    }

    // Not a copy: the text must outlive the parser.
    const std::string& s_;
    size_t pos_ = 0;
};

// Uses EXPECT because ASSERT can't be used in a function that returns a value. The test goes on
// after a syntax error with whatever was read, so callers must check sizes before indexing.
inline Json ParseJson(const std::string& text)
{
    Json json;
    EXPECT_TRUE(JsonParser(text).Parse(&json)) << "not JSON:\n" << text;
    return json;
}

// Takes `args` by value so that the program's path can be put in front.
inline ProgramResult Wsatool(std::vector<std::string> args)
{
    args.insert(args.begin(), kWsatool);
    return RunProgram(args, {}, 120);
}
