// Parts of a test run as a user that file permissions bind. Root passes every permission check,
// so a test of a refusal that permissions cause runs its refusing part as "nobody" when it runs
// as root (as CI does), and as itself otherwise.
#ifndef RECURVA_TESTS_CLI_UNPRIVILEGED_H
#define RECURVA_TESTS_CLI_UNPRIVILEGED_H

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cli_test {

bool runningAsRoot();

// As root: gives the folder and everything in it to nobody, so that nobody's permissions are
// the owner's ones the test sets. Otherwise nothing.
void giveToUnprivileged(const std::filesystem::path& folder);

// Runs `body` in a child process, as nobody when running as root; gtest expectations inside it
// print their failures there. Answers whether the child ran and every expectation held.
bool passesUnprivileged(const std::function<void()>& body);

// The command words to put before `program` so that it runs without root's power over
// permissions, for a test in `folder`: as root, nobody when nobody can reach the program (the
// folder is then given to nobody), else root without capabilities (a checkout under a folder
// only root may enter); otherwise none.
std::vector<std::string> unprivilegedCommand(const std::string& program,
                                             const std::filesystem::path& folder);

}  // namespace cli_test

#endif
