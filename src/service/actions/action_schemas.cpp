/*
 * Builds the JSON Schema texts for the action kinds out of a few small string helpers that nest
 * inside each other. Each public function composes its text once into a function-local static and
 * returns a reference to it, so initialisation is safe across threads and the reference stays
 * valid until the program's static objects are destroyed.
 */
#include "service/actions/action_schemas.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace quor::service {

namespace {

// Schema texts are assembled from ASCII names only, so no escaping is needed.
using Member = std::pair<std::string_view, std::string>;

std::string quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

std::string text() {
  return R"({"type":"string"})";
}
std::string integer() {
  return R"({"type":"integer"})";
}
std::string arrayOf(const std::string &items) {
  return R"({"type":"array","items":)" + items + "}";
}

// Every member is required.
std::string object(const std::vector<Member> &members) {
  // Both lists grow in step, so the one emptiness test decides the comma for each. A single member
  // "a" of type text gives
  // {"type":"object","properties":{"a":{"type":"string"}},"required":["a"]}.
  std::string properties, required;
  for (const auto &[name, schema] : members) {
    if (!properties.empty()) {
      properties += ",";
      required += ",";
    }
    properties += quoted(name) + ":" + schema;
    required += quoted(name);
  }
  return R"({"type":"object","properties":{)" + properties + R"(},"required":[)" + required + "]}";
}

// Shorthand for an object whose members are all strings; one with any other member type has to go
// through object() with explicit schemas.
std::string textObject(std::initializer_list<std::string_view> names) {
  std::vector<Member> members;
  for (auto name : names)
    members.emplace_back(name, text());
  return object(members);
}

} // namespace

const std::string &sensorySchema() {
  // An object with one array member, not a bare array, so the answer's top level is still an
  // object.
  static const std::string s =
      object({{"chips", arrayOf(textObject({"sense", "senseLabel", "detail", "weaveSentence"}))}});
  return s;
}

const std::string &subvertSchema() {
  static const std::string s =
      object({{"branches",
               arrayOf(textObject({"angle", "angleLabel", "headline", "summary", "hookLine"}))}});
  return s;
}

const std::string &nameGenSchema() {
  static const std::string s = object({{"names", arrayOf(textObject({"name", "vibe", "note"}))}});
  return s;
}

const std::string &betaReadSchema() {
  // Spelled out with object() because paragraphIndex is an integer while the other members are
  // text.
  static const std::string s = object({{"reactions", arrayOf(object({{"paragraphIndex", integer()},
                                                                     {"readerName", text()},
                                                                     {"archetype", text()},
                                                                     {"sentiment", text()},
                                                                     {"comment", text()}}))}});
  return s;
}

const std::string &factCheckSchema() {
  static const std::string s =
      object({{"topic", text()}, {"bullets", arrayOf(text())}, {"writingTip", text()}});
  return s;
}

const std::string &foilMirrorSchema() {
  // Flat, with no array around it: this kind asks for a single character.
  static const std::string s =
      textObject({"name", "role", "mirrorTrait", "voiceprint", "fatalClash"});
  return s;
}

const std::string &rewriteSchema() {
  static const std::string s = textObject({"original", "rewritten", "rationale", "variantLabel"});
  return s;
}

} // namespace quor::service
