// The XML form of string tables: <plist><dict><key>k</key><string>v</string>
// ...</dict></plist>, with the other property-list elements parsed and
// skipped, the five named entities, character references, CDATA sections,
// comments, processing instructions and a document type declaration.
#include "foundation/strings_table_forms.h"

namespace {

constexpr bool is_white(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool is_name(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == ':' || c == '.';
}

struct NamedEntity {
  std::u32string_view name;
  char32_t character;
};
constexpr NamedEntity kNamedEntities[] = {
    {U"lt", '<'}, {U"gt", '>'}, {U"amp", '&'}, {U"quot", '"'}, {U"apos", '\''},
};

// The name is a view into the parsed text, not a copy, so a tag must not outlive that text.
struct Tag {
  std::u32string_view name;
  bool closing = false;  // </name>
  bool empty = false;    // <name/>
};

// Walks the text once with the cursor mPos. ReadTag consumes one tag, and the Parse methods take
// the tag already read and go on behind it. As soon as one answers false, the whole parse fails.
class XmlParser {
 public:
  explicit XmlParser(std::u32string_view text) : mText(text) {}

  bool ParseDocument(StringsTable* out) {
    Tag tag;
    if (!SkipMisc() || !ReadTag(&tag) || tag.closing) return false;
    if (tag.name == U"plist") {
      Tag root;
      if (tag.empty || !SkipMisc() || !ReadTag(&root) || root.name != U"dict" ||
          !ParseDictBody(root, out, 1))
        return false;
      Tag end;
      if (!SkipMisc() || !ReadTag(&end) || !end.closing || end.name != U"plist") return false;
    } else if (tag.name != U"dict" || !ParseDictBody(tag, out, 1)) {
      return false;
    }
    // Behind the root element only white space, comments and the like may follow; a second element
    // or loose text fails.
    return SkipMisc() && AtEnd();
  }

 private:
  bool AtEnd() const { return mPos >= mText.size(); }
  // Near the end substr gives a shorter piece, which compares unequal, so callers need no length
  // test.
  bool At(std::u32string_view s) const { return mText.substr(mPos, s.size()) == s; }

  // Moves past the next occurrence of end; false when there is none.
  bool SkipPast(std::u32string_view end) {
    const size_t at = mText.find(end, mPos);
    if (at == std::u32string_view::npos) return false;
    mPos = at + end.size();
    return true;
  }

  // White space, comments, processing instructions, the document type.
  bool SkipMisc() {
    for (;;) {
      while (!AtEnd() && is_white(mText[mPos])) ++mPos;
      if (At(U"<?")) {
        if (!SkipPast(U"?>")) return false;
      } else if (At(U"<!--")) {
        if (!SkipPast(U"-->")) return false;
      } else if (At(U"<!DOCTYPE")) {
        if (!SkipDoctype()) return false;
      } else {
        return true;
      }
    }
  }

  bool SkipDoctype() {
    // The internal subset has '>' characters of its own. In <!DOCTYPE plist [ <!ELEMENT a ANY> ]>
    // the first one is met with one bracket open and passed over, and the last one ends the
    // declaration.
    const size_t end = FindMarkupEnd(true);
    if (end == std::u32string_view::npos) return false;
    mPos = end + 1;
    return true;
  }

  // The '>' that ends the markup at the current position, past quoted text
  // and, for the document type, its bracketed internal subset; npos when
  // there is none.
  size_t FindMarkupEnd(bool count_brackets) const {
    int brackets = 0;
    char32_t quote = 0;
    for (size_t i = mPos; i < mText.size(); ++i) {
      const char32_t c = mText[i];
      // Inside quotes only the same quote character counts, so neither '>' nor a bracket in an
      // attribute value has an effect.
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (count_brackets && c == '[') {
        ++brackets;
      } else if (count_brackets && c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        return i;
      }
    }
    return std::u32string_view::npos;
  }

  // A start, end or empty-element tag; attributes are skipped.
  bool ReadTag(Tag* tag) {
    if (AtEnd() || mText[mPos] != '<') return false;
    ++mPos;
    *tag = Tag{};
    if (!AtEnd() && mText[mPos] == '/') {
      tag->closing = true;
      ++mPos;
    }
    const size_t start = mPos;
    while (!AtEnd() && is_name(mText[mPos])) ++mPos;
    // No name follows "<!" or "<?", so markup that SkipMisc or ReadText has not taken beforehand
    // fails here.
    if (mPos == start) return false;
    tag->name = mText.substr(start, mPos - start);
    const size_t end = FindMarkupEnd(false);
    if (end == std::u32string_view::npos) return false;
    // The name has at least one character, so end - 1 stays inside this tag. In <a/> it is the
    // slash; in <a b="/"> it is the closing quote, and the tag is not empty.
    tag->empty = mText[end - 1] == '/';
    mPos = end + 1;
    return !(tag->closing && tag->empty);
  }

  // The character data of an element up to its end tag </name>.
  bool ReadText(std::u32string_view name, std::u32string* text) {
    // Builds the text from plain runs, CDATA sections and references in the order they appear.
    // Comments are dropped and the text on both sides joins: a<!-- x -->b gives ab.
    text->clear();
    for (;;) {
      if (AtEnd()) return false;
      const char32_t c = mText[mPos];
      if (c == '<') {
        if (At(U"<![CDATA[")) {
          // Moves past the nine characters of the opening. Inside the section '<' and '&' are
          // plain text, so it is copied up to "]]>" without looking for tags or references.
          mPos += 9;
          const size_t end = mText.find(U"]]>", mPos);
          if (end == std::u32string_view::npos) return false;
          AppendNormalised(mText.substr(mPos, end - mPos), text);
          mPos = end + 3;
          continue;
        }
        if (At(U"<!--")) {
          if (!SkipPast(U"-->")) return false;
          continue;
        }
        // Any other tag must be the matching end tag; a child element inside text makes the parse
        // fail.
        Tag end;
        return ReadTag(&end) && end.closing && end.name == name;
      }
      if (c == '&') {
        char32_t referenced;
        if (!ReadReference(&referenced)) return false;
        // Appended directly and not through AppendNormalised, so a carriage return written as
        // &#13; stays one.
        text->push_back(referenced);
        continue;
      }
      // Takes everything up to the next '<' or '&' in one run, so a "\r\n" pair in plain text is
      // not split between two calls.
      const size_t run_end = mText.find_first_of(U"<&", mPos);
      const size_t stop = run_end == std::u32string_view::npos ? mText.size() : run_end;
      AppendNormalised(mText.substr(mPos, stop - mPos), text);
      mPos = stop;
    }
  }

  // Line ends reach the application as "\n", as an XML reader delivers them.
  static void AppendNormalised(std::u32string_view run, std::u32string* text) {
    // Both "\r\n" and a lone "\r" become one "\n": "a\r\nb\rc" gives "a\nb\nc".
    for (size_t i = 0; i < run.size(); ++i) {
      if (run[i] != '\r') {
        text->push_back(run[i]);
      } else {
        text->push_back('\n');
        if (i + 1 < run.size() && run[i + 1] == '\n') ++i;
      }
    }
  }

  bool ReadReference(char32_t* c) {
    const size_t semicolon = mText.find(';', mPos);
    // The longest references without leading zeros, &#x10FFFF; and &#1114111;, have their
    // semicolon 9 characters behind the '&', so a limit of 10 leaves room for one leading zero. A
    // bare '&' with no semicolon near it fails.
    if (semicolon == std::u32string_view::npos || semicolon - mPos > 10) return false;
    const std::u32string_view name = mText.substr(mPos + 1, semicolon - mPos - 1);
    mPos = semicolon + 1;
    for (const NamedEntity& entity : kNamedEntities) {
      if (name == entity.name) {
        *c = entity.character;
        return true;
      }
    }
    if (name.size() < 2 || name[0] != '#') return false;
    // Only a lower-case x marks a hexadecimal reference; &#X41; fails because X is not a decimal
    // digit.
    const bool hex = name[1] == 'x';
    const std::u32string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    char32_t value = 0;
    for (char32_t d : digits) {
      int v = -1;
      if (d >= '0' && d <= '9') v = static_cast<int>(d - '0');
      else if (hex && d >= 'a' && d <= 'f') v = static_cast<int>(d - 'a' + 10);
      else if (hex && d >= 'A' && d <= 'F') v = static_cast<int>(d - 'A' + 10);
      if (v < 0) return false;
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(v);
      // Tested after each digit, so the value is at most 0x10FFFF before the next multiplication
      // and cannot overflow 32 bits.
      if (value > 0x10FFFF) return false;
    }
    // Zero and the surrogates, such as &#xD800;, are refused even though they are in range.
    if (value == 0 || !IsScalarValue(value)) return false;
    *c = value;
    return true;
  }

  // After <dict> (or <dict/>): key and value pairs up to </dict>.
  bool ParseDictBody(const Tag& open, StringsTable* out, int depth) {
    // Tested here and in ParseArrayBody, the two places that recurse, so nesting is bounded. A
    // body at the limit fails even when it is empty.
    if (depth > kMaxStringsTableDepth) return false;
    if (open.empty) return true;
    std::u32string key;
    std::u32string value;
    for (;;) {
      Tag tag;
      if (!SkipMisc() || !ReadTag(&tag)) return false;
      if (tag.closing) return tag.name == U"dict";
      if (tag.name != U"key") return false;
      if (tag.empty) {
        // key is reused from pair to pair, so an empty <key/> must clear what the previous pair
        // left in it.
        key.clear();
      } else if (!ReadText(U"key", &key)) {
        return false;
      }
      Tag value_tag;
      bool is_string = false;
      // A key must be followed by its value. If </dict> comes instead, ParseValue refuses the
      // closing tag.
      if (!SkipMisc() || !ReadTag(&value_tag) ||
          !ParseValue(value_tag, depth + 1, &value, &is_string))
        return false;
      // The other kinds of value may have left their characters in value; is_string keeps those
      // out of the table.
      if (out != nullptr && is_string) StoreStringsEntry(key, value, out);
    }
  }

  bool ParseArrayBody(const Tag& open, int depth) {
    if (depth > kMaxStringsTableDepth) return false;
    if (open.empty) return true;
    std::u32string ignored;
    bool is_string;
    for (;;) {
      Tag tag;
      if (!SkipMisc() || !ReadTag(&tag)) return false;
      if (tag.closing) return tag.name == U"array";
      if (!ParseValue(tag, depth + 1, &ignored, &is_string)) return false;
    }
  }

  bool ParseValue(const Tag& tag, int depth, std::u32string* text, bool* is_string) {
    *is_string = false;
    if (tag.closing) return false;
    if (tag.name == U"string") {
      *is_string = true;
      text->clear();
      return tag.empty || ReadText(tag.name, text);
    }
    if (tag.name == U"dict") return ParseDictBody(tag, nullptr, depth);
    if (tag.name == U"array") return ParseArrayBody(tag, depth);
    // The text between the tags is read only to get past it. Its form is not checked, so
    // <integer>abc</integer> is accepted and skipped.
    if (tag.name == U"integer" || tag.name == U"real" || tag.name == U"date" ||
        tag.name == U"data")
      return tag.empty || ReadText(tag.name, text);
    if (tag.name == U"true" || tag.name == U"false") {
      // Both <true/> and <true></true> are accepted, the second with nothing but white space,
      // comments and the like between its tags.
      if (tag.empty) return true;
      Tag end;
      return SkipMisc() && ReadTag(&end) && end.closing && end.name == tag.name;
    }
    return false;
  }

  std::u32string_view mText;
  size_t mPos = 0;
};

}  // namespace

bool ParseXmlPropertyList(std::u32string_view text, StringsTable* out) {
  return XmlParser(text).ParseDocument(out);
}
