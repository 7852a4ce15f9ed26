/*
 * Pins the default values of EditingOptions and how they travel through JSON. Encoding writes the
 * fields that hold a value, in declared order; decoding requires the non-optional ones, tolerates
 * absent optionals and reports the key that failed. The decoding tests start from the encoded
 * defaults and change one entry, so a failure can be traced to that entry.
 */
#include "tests/OrgCore/Commands/CommandTesting.h"

#include "OrgCore/Commands/Engine/EditingOptions.h"

using namespace quivane;
using nlohmann::ordered_json;

// The defaults are pinned field by field, because other tests here use org() as their starting
// point. Booleans are grouped by expected value, and the optionals must all be unset.
TEST(EditingOptions, OrgDefaults) {
    const auto& o = EditingOptions::org();
    EXPECT_EQ(o.tagsColumn, -77);
    EXPECT_EQ(o.fillColumn, 70);
    EXPECT_TRUE(o.metaReturnMaySplitLine && o.logRepeat && o.fastTodoSelection && o.startupIndented &&
                o.hideDrawerStartup);
    const bool otherBooleans[] = {o.insertHeadingRespectContent, o.listAllowAlphabetical, o.enforceTodoDependencies,
                                  o.enforceTodoCheckboxDependencies, o.clockOutRemoveZeroTimeClocks,
                                  o.useSpeedCommands, o.startupWithInlineImages, o.startupWithLatexPreview,
                                  o.hideLeadingStars, o.startupAlignAllTables, o.startupTruncated, o.spellCheck,
                                  o.electricPair, o.hideBlockStartup, o.hideEmphasisMarkers, o.prettyEntities,
                                  o.subSuperscriptsNeedBraces, o.autoFill};
    for (bool b : otherBooleans) EXPECT_FALSE(b);
    EXPECT_FALSE(o.logDone || o.logIntoDrawer || o.logReschedule || o.logRedeadline || o.tagAlist ||
                 o.clockInSwitchToState || o.clockIntoDrawer || o.structureTemplates || o.archiveLocation ||
                 o.agendaFiles || o.denoteDirectories || o.filePath || o.trackOrderedPropertyWithTag || o.timer);
    EXPECT_EQ(o.clockRoundingMinutes, 0);
    EXPECT_EQ(o.denoteSequenceScheme, DenoteSequence::Scheme::numeric);
    EXPECT_EQ(o.exportLanguage, u"en");
    EXPECT_EQ(o.remoteInlineImages, u"skip");
    EXPECT_EQ(o.timerFormat, u"%s ");
    EXPECT_EQ(o.timerDefault, u"0");
}

// The constructor takes a long run of positional arguments of the same types, where a swap would
// still compile. Mixed values help to expose one: time and note stand side by side, and
// logRedeadline must receive the note. exportLanguage and timerFormat are not among the arguments
// and keep their initial values.
TEST(EditingOptions, ConstructorLeavesTheOtherFieldsAtTheirInitialValues) {
    EditingOptions o(10, true, false, true, false, 40, true, true, true, LogHow::note, u"LOGBOOK", false, false,
                     true, LogHow::time, LogHow::note, true, true, false, true, true, true, true);
    EXPECT_EQ(o.tagsColumn, 10);
    EXPECT_EQ(o.fillColumn, 40);
    EXPECT_EQ(o.logDone, LogHow::note);
    EXPECT_EQ(o.logIntoDrawer, u"LOGBOOK");
    EXPECT_EQ(o.logRedeadline, LogHow::note);
    EXPECT_TRUE(o.spellCheck);
    EXPECT_FALSE(o.autoFill);
    EXPECT_EQ(o.exportLanguage, u"en");
    EXPECT_FALSE(o.startupWithLatexPreview);
    EXPECT_EQ(o.timerFormat, u"%s ");
    EXPECT_FALSE(o.timer);
}

TEST(EditingOptions, EncodesNonOptionalFieldsInDeclaredOrder) {
    const auto json = EditingOptions::org().toJson();
    // An unset optional is left out, not written as null. What remains is 23 booleans, 3 integers,
    // 4 strings and the sequence scheme, which makes 31. A new non-optional field changes this
    // number.
    EXPECT_EQ(json.size(), 31u);
    // This depends on the ordered JSON type, which keeps insertion order; the plain type would
    // sort the keys.
    EXPECT_EQ(json.begin().key(), "tagsColumn");
    EXPECT_FALSE(json.contains("logDone"));
    EXPECT_FALSE(json.contains("timer"));
    EXPECT_EQ(json["timerFormat"], "%s ");
    // Whatever the encoder writes, isKey must recognise. The check is case-sensitive, as the
    // misspelt key below shows.
    for (const auto& [key, value] : json.items()) EXPECT_TRUE(EditingOptions::isKey(key)) << key;
    EXPECT_FALSE(EditingOptions::isKey("tagscolumn"));
}

// Sets optionals, enums, lists, non-ASCII text and a nested timer, so that each form of encoding
// is read back. Enums travel as words, and the negative rounding value must survive unchanged.
TEST(EditingOptions, RoundTripsEveryKindOfField) {
    EditingOptions o = EditingOptions::org();
    o.logDone = LogHow::note;
    o.logIntoDrawer = u"LOGBOOK";
    o.tagAlist = u"work(w) home(h)";
    o.structureTemplates = std::vector<StructureTemplate>{{u"s", u"src"}, {u"q", u"quote"}};
    o.agendaFiles = std::vector<std::u16string>{u"~/org", u"café.org"};
    o.denoteSequenceScheme = DenoteSequence::Scheme::alphanumericDelimited;
    o.timer = OrgTimer{quivane::testing::fixedNow(), quivane::testing::fixedNow() + std::chrono::minutes(5), true, u"Tea"};
    o.clockRoundingMinutes = -5;
    const auto json = o.toJson();
    EXPECT_EQ(json["denoteSequenceScheme"], "alphanumeric-delimited");
    EXPECT_EQ(json["logDone"], "note");
    EXPECT_EQ(EditingOptions::fromJson(json), o);
    // Parsing into the plain JSON type sorts the keys, so this also shows that decoding does not
    // depend on their order.
    EXPECT_EQ(EditingOptions::fromJson(nlohmann::json::parse(json.dump())), o);

    // Equality must look inside the timer; otherwise the round-trip checks above could pass with a
    // damaged one.
    EditingOptions other = o;
    other.timer->isCountdown = false;
    EXPECT_NE(other, o);
}

TEST(EditingOptions, DecodingFailures) {
    // change damages a fresh encoding of the defaults. An empty failure means that the result must
    // still decode, and to exactly the defaults; key is then unused.
    struct Case {
        const char* name;
        std::function<void(ordered_json&)> change;
        std::optional<OptionsDecodingError::Kind> failure;
        std::string key;
    };
    // Values are not converted: the string "70" is no integer, and 1.5 is refused, not rounded. A
    // fault inside the timer is reported under the outer key, so a missing start gives keyNotFound
    // for "timer". Null for an optional means unset, and unknown keys are ignored.
    const Case cases[] = {
        {"missing non-optional", [](ordered_json& j) { j.erase("autoFill"); }, OptionsDecodingError::Kind::keyNotFound,
         "autoFill"},
        {"wrong type", [](ordered_json& j) { j["fillColumn"] = "70"; }, OptionsDecodingError::Kind::typeMismatch,
         "fillColumn"},
        {"fraction for an integer", [](ordered_json& j) { j["tagsColumn"] = 1.5; },
         OptionsDecodingError::Kind::typeMismatch, "tagsColumn"},
        {"unknown log word", [](ordered_json& j) { j["logDone"] = "later"; }, OptionsDecodingError::Kind::typeMismatch,
         "logDone"},
        {"unknown scheme", [](ordered_json& j) { j["denoteSequenceScheme"] = "roman"; },
         OptionsDecodingError::Kind::typeMismatch, "denoteSequenceScheme"},
        {"optional of the wrong type", [](ordered_json& j) { j["agendaFiles"] = "a.org"; },
         OptionsDecodingError::Kind::typeMismatch, "agendaFiles"},
        {"timer without start", [](ordered_json& j) { j["timer"] = {{"isCountdown", false}}; },
         OptionsDecodingError::Kind::keyNotFound, "timer"},
        {"null optional", [](ordered_json& j) { j["logDone"] = nullptr; }, std::nullopt, ""},
        {"unknown key", [](ordered_json& j) { j["colour"] = "blue"; }, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Encoded again for each case, so that one change cannot leak into the next.
        auto json = EditingOptions::org().toJson();
        c.change(json);
        if (!c.failure) {
            EXPECT_EQ(EditingOptions::fromJson(json), EditingOptions::org()) << c.name;
            continue;
        }
        try {
            (void)EditingOptions::fromJson(json);
            // Reached only if decoding did not throw; without it, a case that wrongly decodes
            // would pass unnoticed.
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const OptionsDecodingError& e) {
            EXPECT_EQ(e.kind(), *c.failure) << c.name;
            EXPECT_EQ(e.key(), c.key) << c.name;
        }
    }
    // An optional absent from the defaults is picked up once it is present, so unset optionals are
    // not simply skipped.
    auto json = EditingOptions::org().toJson();
    json["logDone"] = "note";
    EXPECT_EQ(EditingOptions::fromJson(json).logDone, LogHow::note);
}
