/*
 * Exercises LoadPlayerMeasures, which reads twelve named measures from a JSON file into a
 * PlayerMeasures record. A path that cannot be opened makes it return false, print to stderr and
 * leave the record unchanged. Malformed content instead throws ConfigError, whose message names
 * the file and, where there is one, the key. Records start filled with a marker from
 * MeasuresAllSetTo, so a comparison shows which fields a load replaced.
 */
#include "body/player_measures.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "body/config_error.h"
#include "support/expect_error.h"
#include "support/measure_values.h"
#include "support/test_files.h"

using json = nlohmann::json;

namespace {

// All twelve keys, each holding the same decimal value as the matching default.
const char* kDefaultsDocument = R"({"ankleHeight": 0.068, "kneeHeight": 0.48, "hipHeight": 0.926, "shoulderHeight": 1.377,
    "neckHeight": 1.437, "headHeight": 1.53, "hipWidth": 0.14, "shoulderWidth": 0.36, "elbowWidth": 0.98,
    "carpusWidth": 1.57, "footLength": 0.15, "toeLength": 0.05})";

TEST(PlayerMeasures, DefaultsAreTheNearestFloats) {
    PlayerMeasures m;
    // Comparing against float literals shows each default is the float nearest its decimal value.
    EXPECT_EQ(m.ankleHeight, 0.068f);
    EXPECT_EQ(m.hipHeight, 0.926f);
    EXPECT_EQ(m.carpusWidth, 1.57f);
    EXPECT_EQ(m.toeLength, 0.05f);

    // the document of defaults reads back as the defaults
    WriteTextFile("player.json", kDefaultsDocument);
    // Starting every field at 9 means the comparison passes only if the load replaced all twelve.
    PlayerMeasures loaded = MeasuresAllSetTo(9.0f);
    ASSERT_TRUE(LoadPlayerMeasures("player.json", loaded));
    EXPECT_EQ(MeasureValues(loaded), MeasureValues(PlayerMeasures()));
}

// A folder opens but cannot be read, a pipe without a writer would hold the
// open for ever, and /proc/self/mem fails at its first read: to the reader
// each is a file it cannot open.
TEST(PlayerMeasures, MissingFileLeavesMeasuresAndSaysSo) {
    ASSERT_TRUE(MakeFolder("folder.json"));
    ASSERT_TRUE(MakePipe("pipe.json"));
    // Each path reports the same open-failure message and leaves every field at the marker 2.
    for (const char* path : {"./nowhere.json", "./folder.json", "./pipe.json", "/proc/self/mem"}) {
        SCOPED_TRACE(path);
        PlayerMeasures m = MeasuresAllSetTo(2.0f);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadPlayerMeasures(path, m));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("failed to open simple params file path! ") + path + "\n");
        EXPECT_EQ(MeasureValues(m), MeasureValues(MeasuresAllSetTo(2.0f)));
    }
}

// The keys come in reverse order and the integer 1 is accepted as 1.0. The extra keys "HipHeight"
// and "note" are ignored.
TEST(PlayerMeasures, KeyOrderExtraKeysAndIntegers) {
    WriteTextFile("player.json", R"({"toeLength": 1, "footLength": 0.2, "carpusWidth": 1.5, "elbowWidth": 1.0,
        "shoulderWidth": 0.4, "hipWidth": 0.2, "headHeight": 1.8, "neckHeight": 1.7, "shoulderHeight": 1.6,
        "hipHeight": 1.0, "kneeHeight": 0.5, "ankleHeight": 0.1, "HipHeight": 7, "note": "tall"})");
    PlayerMeasures m;
    ASSERT_TRUE(LoadPlayerMeasures("player.json", m));
    EXPECT_EQ(m.toeLength, 1.0f);
    EXPECT_EQ(m.footLength, 0.2f);
    EXPECT_EQ(m.hipHeight, 1.0f);  // keys are case-sensitive
    EXPECT_EQ(m.headHeight, 1.8f);
    EXPECT_EQ(m.ankleHeight, 0.1f);
}

// Fields are assigned one by one in key order, so when toeLength turns out to be missing,
// ankleHeight already holds 0.1 and footLength holds 0.15. toeLength keeps the marker 3.
TEST(PlayerMeasures, MissingLastKeyFailsAfterTheEarlierFieldsWereReplaced) {
    json document = json::parse(kDefaultsDocument);
    document.erase("toeLength");
    document["ankleHeight"] = 0.1;
    WriteTextFile("player.json", document.dump());
    PlayerMeasures m = MeasuresAllSetTo(3.0f);
    ExpectErrorMentioning<ConfigError>([&] { LoadPlayerMeasures("player.json", m); },
                                       "player.json: measure \"toeLength\" is missing");
    EXPECT_EQ(m.ankleHeight, 0.1f);
    EXPECT_EQ(m.footLength, 0.15f);
    EXPECT_EQ(m.toeLength, 3.0f);
}

// Every error names the file, and the key where there is one.
TEST(PlayerMeasures, MalformedDocumentsRaiseErrorsNamingFileAndKey) {
    // A trailing comma, a comment and two documents in one file are all parse errors. An array is
    // rejected as not an object. A null document is reported as missing its first key,
    // ankleHeight. A string, an array, a null or a boolean where a number belongs names the key
    // and the type found.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"{\"ankleHeight\": 0.1,}", "player.json: [json.exception.parse_error."},
        {"// measures\n{}", "player.json: [json.exception.parse_error."},
        {"{} {}", "player.json: [json.exception.parse_error."},
        {"[0.068]", "player.json: type must be object, but is array"},
        {"null", "player.json: measure \"ankleHeight\" is missing"},
        {R"({"ankleHeight": "0.07"})", "player.json: measure \"ankleHeight\": type must be number, but is string"},
        {R"({"ankleHeight": [0.07]})", "player.json: measure \"ankleHeight\": type must be number, but is array"},
        {R"({"ankleHeight": null})", "player.json: measure \"ankleHeight\": type must be number, but is null"},
        // A boolean once read as 1 or 0 metres.
        {R"({"ankleHeight": true})", "player.json: measure \"ankleHeight\": type must be number, but is boolean"},
        {R"({"ankleHeight": 0.1, "kneeHeight": false})", "player.json: measure \"kneeHeight\": type must be number, but is boolean"},
        // Beyond double range the parser itself refuses.
        {R"({"ankleHeight": 1e400})", "player.json: [json.exception.out_of_range.406]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteTextFile("player.json", c.text);
        PlayerMeasures m;
        ExpectErrorMentioning<ConfigError>([&] { LoadPlayerMeasures("player.json", m); }, c.message);
    }
}

TEST(PlayerMeasures, ValuesBeyondSinglePrecisionAreRejectedByName) {
    // Valid doubles whose float conversion is infinite.
    for (const char* value : {"1e39", "-3.5e38"}) {
        SCOPED_TRACE(value);
        // ankleHeight and kneeHeight come first, so the error arises at the third key after two
        // fields were already replaced.
        WriteTextFile("player.json", std::string(R"({"ankleHeight": 0.1, "kneeHeight": 0.5, "hipHeight": )") + value + "}");
        PlayerMeasures m = MeasuresAllSetTo(4.0f);
        ExpectErrorMentioning<ConfigError>([&] { LoadPlayerMeasures("player.json", m); },
                                           "player.json: measure \"hipHeight\" is beyond single precision");
        // kneeHeight was replaced before the failure, while hipHeight keeps the marker 4.
        EXPECT_EQ(m.kneeHeight, 0.5f);
        EXPECT_EQ(m.hipHeight, 4.0f);
    }
}

}  // namespace
