// The action endpoint's model calls: for each kind, the user prompt, system prompt,
// schema and model it sends, with the defaults, clipping and numbering that decide them.

#include "model_route_fixture.hpp"
#include "service/actions/action_prompts.hpp"

namespace quor::modeltest {
namespace {

using json::Json;
using namespace service;

// Posts action requests to the service with a fake model behind it and compares the single call
// that reaches the model with the expected one. Tests list Case rows, and expectSent posts a row's
// body, then checks the user prompt, the system prompt with its schema, and the model name.
// Expected prompts are filled from the service's own format and default constants, so the tests
// pin which format, default and clipped text is chosen rather than its wording. The schemas are
// literals, so those are pinned exactly.
std::string s(std::string_view v) {
  return std::string(v);
}

// The header of a request that gives no story field.
std::string defaultHeader() {
  // The five values fill the format by position: title, mode, intent, focus, node title. The
  // default mode is the literal "novel", not a named constant. No POV line is added, because a
  // request without povName gets none.
  return fill(s(kContextHeaderFormat), {s(kDefaultProjectTitle), "novel", s(kDefaultIntent),
                                        s(kDefaultFocus), s(kDefaultNodeTitle)});
}

// Written out here, not built, so that a fault in the schema builder shows.
const std::string kChipsSchema =
    R"({"type":"object","properties":{"chips":{"type":"array","items":{"type":"object","properties":{)"
    R"("sense":{"type":"string"},"senseLabel":{"type":"string"},"detail":{"type":"string"},)"
    R"("weaveSentence":{"type":"string"}},"required":["sense","senseLabel","detail","weaveSentence"]}}},)"
    R"("required":["chips"]})";
// The schemas enter the expected system prompt as text through withSchema, so the order of members
// and the lack of spaces matter here as much as the names do.
const std::string kBranchesSchema =
    R"({"type":"object","properties":{"branches":{"type":"array","items":{"type":"object","properties":{)"
    R"("angle":{"type":"string"},"angleLabel":{"type":"string"},"headline":{"type":"string"},)"
    R"("summary":{"type":"string"},"hookLine":{"type":"string"}},)"
    R"("required":["angle","angleLabel","headline","summary","hookLine"]}}},"required":["branches"]})";
const std::string kNamesSchema =
    R"({"type":"object","properties":{"names":{"type":"array","items":{"type":"object","properties":{)"
    R"("name":{"type":"string"},"vibe":{"type":"string"},"note":{"type":"string"}},)"
    R"("required":["name","vibe","note"]}}},"required":["names"]})";
// paragraphIndex is the one integer among the members. It refers to the [P1], [P2] labels that the
// beta_read prompt puts before each paragraph.
const std::string kReactionsSchema =
    R"({"type":"object","properties":{"reactions":{"type":"array","items":{"type":"object","properties":{)"
    R"("paragraphIndex":{"type":"integer"},"readerName":{"type":"string"},"archetype":{"type":"string"},)"
    R"("sentiment":{"type":"string"},"comment":{"type":"string"}},)"
    R"("required":["paragraphIndex","readerName","archetype","sentiment","comment"]}}},)"
    R"("required":["reactions"]})";
// A flat object with no list around it, unlike the chips, branches, names and reactions schemas.
// Its bullets are plain strings, not objects.
const std::string kFactSchema =
    R"({"type":"object","properties":{"topic":{"type":"string"},"bullets":{"type":"array",)"
    R"("items":{"type":"string"}},"writingTip":{"type":"string"}},)"
    R"("required":["topic","bullets","writingTip"]})";
const std::string kFoilSchema =
    R"({"type":"object","properties":{"name":{"type":"string"},"role":{"type":"string"},)"
    R"("mirrorTrait":{"type":"string"},"voiceprint":{"type":"string"},"fatalClash":{"type":"string"}},)"
    R"("required":["name","role","mirrorTrait","voiceprint","fatalClash"]})";
// Shared by deslop and subtext, which also share a system prompt and a user format and differ only
// in the instruction filled in.
const std::string kRewriteSchema =
    R"({"type":"object","properties":{"original":{"type":"string"},"rewritten":{"type":"string"},)"
    R"("rationale":{"type":"string"},"variantLabel":{"type":"string"}},)"
    R"("required":["original","rewritten","rationale","variantLabel"]})";

class ActionPrompts : public ModelRouteTest {
protected:
  // An empty object is answer enough: it parses as JSON, so no repair call follows, and the route
  // does not check its members against the schema.
  ActionPrompts() { fake_.answerWith("{}"); }

  // One request and the call it must cause. Rows are written as positional braces, so the order of
  // these members is part of how each table reads; a new member belongs at the end.
  struct Case {
    std::string name;
    Json body;
    std::string user;
    std::string system; // without the output-format instruction
    std::string schema;
    std::string model;
  };

  // The fake is reset for each row so that the count of one and lastRequest belong to this row
  // alone, and the answer is set again after the reset. A failed ASSERT returns from this function
  // only, so the calling loop still goes on to the next row, and the trace names the row that
  // failed.
  void expectSent(const Case &c) {
    SCOPED_TRACE(c.name);
    fake_.reset();
    fake_.answerWith("{}");
    auto r = post("/api/quorvel/action", c.body);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(fake_.requestCount(), 1u);
    auto sent = fake_.lastRequest();
    EXPECT_EQ(userOf(sent), c.user);
    EXPECT_EQ(systemOf(sent), withSchema(c.system, c.schema));
    EXPECT_EQ(modelOf(sent), c.model);
  }
};

// Each body holds nothing but the action type, so every other value must come from a default; a
// missing chapter or selection becomes an empty string in the last slot. Only subvert and
// foil_mirror go to the smart model. The name_gen and fact_check prompts carry no context header,
// which is why h is absent from their rows.
TEST_F(ActionPrompts, EachKindWithItsDefaults) {
  const std::string h = defaultHeader();
  const std::vector<Case> cases = {
      {"sensory",
       {{"actionType", "sensory"}},
       fill(s(kSensoryUserFormat), {h, ""}),
       s(kSensorySystem),
       kChipsSchema,
       "fake-fast"},
      {"subvert",
       {{"actionType", "subvert"}},
       fill(s(kSubvertUserFormat), {h, ""}),
       s(kSubvertSystem),
       kBranchesSchema,
       "fake-smart"},
      {"name_gen",
       {{"actionType", "name_gen"}},
       fill(s(kNameGenUserFormat), {s(kDefaultNamingRequirement), s(kNoExistingNames)}),
       s(kNameGenSystem),
       kNamesSchema,
       "fake-fast"},
      {"beta_read",
       {{"actionType", "beta_read"}},
       fill(s(kBetaReadUserFormat), {h, ""}),
       s(kBetaReadSystem),
       kReactionsSchema,
       "fake-fast"},
      {"fact_check",
       {{"actionType", "fact_check"}},
       fill(s(kFactCheckUserFormat), {s(kDefaultFactQuery)}),
       s(kFactCheckSystem),
       kFactSchema,
       "fake-fast"},
      {"foil_mirror",
       {{"actionType", "foil_mirror"}},
       fill(s(kFoilMirrorUserFormat), {h, s(kDefaultLie), s(kDefaultTruth)}),
       s(kFoilMirrorSystem),
       kFoilSchema,
       "fake-smart"},
      {"deslop",
       {{"actionType", "deslop"}},
       fill(s(kRewriteUserFormat), {h, s(kDeslopInstruction), ""}),
       s(kRewriteSystem),
       kRewriteSchema,
       "fake-fast"},
      {"subtext",
       {{"actionType", "subtext"}},
       fill(s(kRewriteUserFormat), {h, s(kSubtextInstruction), ""}),
       s(kRewriteSystem),
       kRewriteSchema,
       "fake-fast"},
  };
  for (const auto &c : cases)
    expectSent(c);
}

// Checks that given story fields replace the defaults one by one, and that a POV name adds a line
// after the header without changing the rest of it.
TEST_F(ActionPrompts, ContextHeaderFieldsAndPOVLine) {
  Json story = {{"actionType", "subvert"}, {"projectTitle", "T"}, {"mode", "short_drama"},
                {"authorIntent", "I"},     {"currentFocus", "F"}, {"nodeTitle", "N"},
                {"content", "body"}};
  // The header without a POV name, used as it stands by the first row and as the start of the
  // header in the second. The POV text is joined on directly, so the line break before it has to
  // come from kPOVLineFormat itself.
  const std::string four = fill(s(kContextHeaderFormat), {"T", "short_drama", "I", "F", "N"});
  Json withPOV = story;
  // Added to a copy, so the first row still posts the story without a POV name.
  withPOV["povName"] = "Ann";
  // White space counts as a value: a blank title is used, not replaced by the default.
  Json blankTitle = {{"actionType", "subvert"}, {"projectTitle", "  "}};
  const std::vector<Case> cases = {
      {"no POV", story, fill(s(kSubvertUserFormat), {four, "body"}), s(kSubvertSystem),
       kBranchesSchema, "fake-smart"},
      {"POV as last line", withPOV,
       fill(s(kSubvertUserFormat), {four + fill(s(kPOVLineFormat), {"Ann"}), "body"}),
       s(kSubvertSystem), kBranchesSchema, "fake-smart"},
      {"blank title kept", blankTitle,
       fill(s(kSubvertUserFormat),
            {fill(s(kContextHeaderFormat),
                  {"  ", "novel", s(kDefaultIntent), s(kDefaultFocus), s(kDefaultNodeTitle)}),
             ""}),
       s(kSubvertSystem), kBranchesSchema, "fake-smart"},
  };
  for (const auto &c : cases)
    expectSent(c);
  // Title and mode share the first line: four lines, the POV lock a fifth.
  EXPECT_EQ(std::count(four.begin(), four.end(), '\n'), 3);
}

// The limits differ by kind: the last 1200 characters for sensory, 1600 for subvert and 800 for
// the chapter in a rewrite, while a selection sent for a rewrite is neither cut nor trimmed. The
// tails carry no ellipsis.
TEST_F(ActionPrompts, TextsClippedAtTheirLimits) {
  const std::string h = defaultHeader();
  // The letters change exactly where the cut must fall: 800 a's, then 1200 b's. A limit one too
  // large would let an a through, and one too small would lose a b.
  const std::string content2000 = repeat("a", 800) + repeat("b", 1200);
  // The same idea for a selection: its last 1200 characters are all y. Using x and y also shows
  // that the selection, not the chapter, was sent when a request has both.
  const std::string selection3000 = repeat("x", 1800) + repeat("y", 1200);
  // Trimmed first (an ideographic space counts), then the tail kept.
  const std::string padded = "\xE3\x80\x80 " + repeat("c", 200) + repeat("d", 800) + " \n";
  // The padded chapter is 1000 characters once trimmed, and its last 800 are all d. Cutting before
  // trimming would instead count the closing space and line feed and leave only 798 d's. The
  // selection "  line  " shows that the trimming applies to the chapter and not to a selection.
  const std::vector<Case> cases = {
      {"sensory: end of the chapter",
       {{"actionType", "sensory"}, {"content", content2000}},
       fill(s(kSensoryUserFormat), {h, repeat("b", 1200)}),
       s(kSensorySystem),
       kChipsSchema,
       "fake-fast"},
      {"sensory: end of the selection",
       {{"actionType", "sensory"}, {"content", content2000}, {"selectedText", selection3000}},
       fill(s(kSensoryUserFormat), {h, repeat("y", 1200)}),
       s(kSensorySystem),
       kChipsSchema,
       "fake-fast"},
      {"subvert: last 1600",
       {{"actionType", "subvert"}, {"content", repeat("a", 10) + repeat("b", 1600)}},
       fill(s(kSubvertUserFormat), {h, repeat("b", 1600)}),
       s(kSubvertSystem),
       kBranchesSchema,
       "fake-smart"},
      {"deslop: selection whole",
       {{"actionType", "deslop"}, {"content", content2000}, {"selectedText", selection3000}},
       fill(s(kRewriteUserFormat), {h, s(kDeslopInstruction), selection3000}),
       s(kRewriteSystem),
       kRewriteSchema,
       "fake-fast"},
      {"deslop: trimmed chapter's last 800",
       {{"actionType", "deslop"}, {"content", padded}},
       fill(s(kRewriteUserFormat), {h, s(kDeslopInstruction), repeat("d", 800)}),
       s(kRewriteSystem),
       kRewriteSchema,
       "fake-fast"},
      {"subtext: selection with its spaces",
       {{"actionType", "subtext"}, {"selectedText", "  line  "}},
       fill(s(kRewriteUserFormat), {h, s(kSubtextInstruction), "  line  "}),
       s(kRewriteSystem),
       kRewriteSchema,
       "fake-fast"},
  };
  for (const auto &c : cases)
    expectSent(c);
}

// Paragraphs are split at blank lines, trimmed and labelled from [P1], and only then is the whole
// text clipped from the front, unlike the other kinds, which keep the end.
TEST_F(ActionPrompts, BetaReadNumbersParagraphs) {
  const std::string h = defaultHeader();
  // Builds a row from the chapter text and its numbered form; everything else is the same for each
  // beta_read row. It holds h by reference, so it must not outlive this test.
  auto beta = [&](const std::string &name, const std::string &content,
                  const std::string &numbered) {
    return Case{name,
                {{"actionType", "beta_read"}, {"content", content}},
                fill(s(kBetaReadUserFormat), {h, numbered}),
                s(kBetaReadSystem),
                kReactionsSchema,
                "fake-fast"};
  };
  // 12 paragraphs of 300 characters come to well over 3600 characters once numbered.
  std::string longText, longNumbered;
  // Paragraphs 1 to 9 take 307 characters each with label and blank line, and 10 to 12 take 308,
  // so the total is 2763 + 924 = 3687. The cut at 3600 therefore falls inside the z's of the
  // twelfth, well before the closing blank line that trimming removes.
  for (int k = 1; k <= 12; ++k) {
    longText += repeat("z", 300) + "\n\n";
    // The label counts towards the limit. Clipping the raw chapter before numbering it would leave
    // a different number of z's in the last paragraph and fail the comparison.
    longNumbered += "[P" + std::to_string(k) + "] " + repeat("z", 300) + "\n\n";
  }
  // clip: trimmed, then the first 3600 characters and the ellipsis.
  std::string clipped = longNumbered.substr(0, 3600) + kEllipsis;
  // A part holding only spaces is dropped without using up a number, so "last" becomes [P2] and
  // not [P3]. A single line feed stays inside its paragraph, and an empty chapter gives no label
  // at all.
  const std::vector<Case> cases = {
      beta("CRLF CRLF and four line feeds separate", " one \r\n\r\ntwo\n\n\n\nthree",
           "[P1] one\n\n[P2] two\n\n[P3] three"),
      beta("a single line feed does not", "first line\nsecond line\n\n  \n\nlast",
           "[P1] first line\nsecond line\n\n[P2] last"),
      beta("empty chapter", "", ""),
      beta("cut after 3600 characters", longText, clipped),
  };
  for (const auto &c : cases)
    expectSent(c);
}

TEST_F(ActionPrompts, QueriesAndArcFromTheRequest) {
  const std::string h = defaultHeader();
  // An empty name list reads the same as a missing one. The lie and the truth fall back
  // separately, so half an arc keeps the half it has. The fact_check row gives a project title to
  // show that it has no place in that prompt.
  const std::vector<Case> cases = {
      {"name_gen with names",
       {{"actionType", "name_gen"}, {"intentPrompt", "noir"}, {"existingNames", {"Ann", "Bo"}}},
       fill(s(kNameGenUserFormat), {"noir", "Ann" + s(kExistingNamesSeparator) + "Bo"}),
       s(kNameGenSystem),
       kNamesSchema,
       "fake-fast"},
      {"name_gen with an empty list",
       {{"actionType", "name_gen"}, {"existingNames", Json::array()}},
       fill(s(kNameGenUserFormat), {s(kDefaultNamingRequirement), s(kNoExistingNames)}),
       s(kNameGenSystem),
       kNamesSchema,
       "fake-fast"},
      {"fact_check with a query",
       {{"actionType", "fact_check"}, {"intentPrompt", "q"}, {"projectTitle", "unused"}},
       fill(s(kFactCheckUserFormat), {"q"}),
       s(kFactCheckSystem),
       kFactSchema,
       "fake-fast"},
      {"foil_mirror with the arc",
       {{"actionType", "foil_mirror"}, {"arcCompass", {{"theLie", "L"}, {"theTruth", "T"}}}},
       fill(s(kFoilMirrorUserFormat), {h, "L", "T"}),
       s(kFoilMirrorSystem),
       kFoilSchema,
       "fake-smart"},
      {"foil_mirror with half an arc",
       {{"actionType", "foil_mirror"}, {"arcCompass", {{"theTruth", "T"}}}},
       fill(s(kFoilMirrorUserFormat), {h, s(kDefaultLie), "T"}),
       s(kFoilMirrorSystem),
       kFoilSchema,
       "fake-smart"},
  };
  for (const auto &c : cases)
    expectSent(c);
}

// The configuration is changed after the server was set up, so a route that had kept the model
// names from its start would still send fake-fast and fake-smart. One fast and one smart action
// cover both names.
TEST_F(ActionPrompts, ModelsReadWhenTheRequestIsHandled) {
  auto cfg = fake_.config();
  cfg.fastModel = "fast-2";
  cfg.smartModel = "smart-2";
  server_.updateConfig(cfg);
  expectSent({"fast",
              {{"actionType", "fact_check"}, {"intentPrompt", "q"}},
              fill(s(kFactCheckUserFormat), {"q"}),
              s(kFactCheckSystem),
              kFactSchema,
              "fast-2"});
  expectSent({"smart",
              {{"actionType", "subvert"}},
              fill(s(kSubvertUserFormat), {defaultHeader(), ""}),
              s(kSubvertSystem),
              kBranchesSchema,
              "smart-2"});
}

} // namespace
} // namespace quor::modeltest
