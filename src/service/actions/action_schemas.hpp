#pragma once
// The JSON Schemas of the action kinds, as compact text built on first use and kept:
// objects as type, properties in the listed order, then required in the same order.

#include <string>

namespace quor::service {

const std::string &sensorySchema();    // chips[]: sense, senseLabel, detail, weaveSentence
const std::string &subvertSchema();    // branches[]: angle, angleLabel, headline, summary, hookLine
const std::string &nameGenSchema();    // names[]: name, vibe, note
const std::string &betaReadSchema();   // reactions[]: paragraphIndex (integer), readerName,
                                       // archetype, sentiment, comment
const std::string &factCheckSchema();  // topic, bullets[] (text), writingTip
const std::string &foilMirrorSchema(); // name, role, mirrorTrait, voiceprint, fatalClash
const std::string &rewriteSchema();    // original, rewritten, rationale, variantLabel

} // namespace quor::service
