// quorlan-passwd: prints the PASSWORD line of CONTROL.DAT for a word, in the salted hash form,
// so that the word itself need not stand in the file.
//
//     quorlan-passwd            asks for the word twice (not echoed) and prints the line
//     quorlan-passwd < file     takes the first line of the file as the word

#include "config/password_hash.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

std::string readWord(const char* prompt, bool terminal)
{
    termios saved{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string word;
    std::getline(std::cin, word);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    if (!word.empty() && word.back() == '\r')
        word.pop_back();
    return word;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        std::cerr << "usage: " << argv[0] << "\n"
                  << "Reads a password from the terminal (or the first line of standard input) and\n"
                  << "prints the PASSWORD= line to put in CONTROL.DAT.\n";
        return 2;
    }
    const bool terminal = isatty(STDIN_FILENO);
    std::string word = readWord("Password: ", terminal);
    if (terminal) {
        std::string again = readWord("Again: ", terminal);
        const bool same = again == word;
        quorlan::wipe(again);
        if (!same) {
            quorlan::wipe(word);
            std::cerr << "The two words differ; nothing printed.\n";
            return 1;
        }
    }
    std::string normal = quorlan::normalizedPassword(word);
    const bool empty = normal.empty();
    quorlan::wipe(normal);
    if (empty) {
        std::cerr << "An empty password means no password: leave PASSWORD= empty instead.\n";
        return 1;
    }
    std::string salt(16, '\0');
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(salt.data(), static_cast<std::streamsize>(salt.size()))) {
        quorlan::wipe(word);
        std::cerr << "No random salt could be read from /dev/urandom.\n";
        return 1;
    }
    const std::string line = quorlan::passwordHash(word, salt);
    quorlan::wipe(word);
    std::cout << "PASSWORD=" << line << "\n";
    return 0;
}
