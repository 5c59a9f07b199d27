#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Expects `call` to raise an Error whose text holds `fragment`. The JSON
// library's texts start with their kind and number ("[json.exception.
// type_error.302] type must be number, ..."), so a fragment can pin both.
// An error of another type is left to escape and fails the test.
template <typename Error = nlohmann::json::exception, typename Call>
void ExpectErrorMentioning(Call&& call, const std::string& fragment) {
    try {
        call();
        ADD_FAILURE() << "no error raised, expected one mentioning: " << fragment;
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
}
