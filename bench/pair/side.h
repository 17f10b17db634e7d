// What each build of the passes offers the pairing harness.
#pragma once

#include <string>

std::string split_a(const std::string& text);
void pass_a(const std::string& split, std::string& out);
void pass_b(const std::string& split, std::string& out);
