#pragma once

#include "nc/word.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlan {

// One word a code took from its line: the letter and the number (empty when the line does not
// give the letter; I, J and K read 0 under codes below G80).
struct BlockWord {
    char letter = 0;
    Word value;
};

// One step of a line, in the order the line gives them.
struct BlockItem {
    enum class Kind {
        Code,  // a G code with its words
        Modal, // axis words without a code: the modal motion code (`code`) with its words
        M,     // an M code with its words (S of M03, T of M06)
        S,     // an S word of its own: the spindle speed
        F,     // an F word of its own: the speed of the modal motion
        Drop,  // an A or B word no code of the line takes: read and ignored
    };
    Kind kind = Kind::Code;
    // As read, with a single digit widened ("G1" is "G01"); for Modal the motion code in force
    // there (empty before any, and after G80).
    std::string code;
    // Every word the code takes, in the order it takes them, present or not (no code takes more
    // than nine); held in place, since a block is read for every line the run executes.
    std::array<BlockWord, 9> words{};
    std::size_t wordCount = 0;
    // What the reader could only guess at while taking them, as the operator reads it
    // ("\"X 1.5\" is read as X1.5").
    std::vector<std::string> guesses;
    // G33 and G74: an O (either case) or a Q outside comments in what the words left of the line.
    bool finishOnly = false;
    bool wideRange = false;

    // The word with this letter, empty when the code does not take it or the line does not give it.
    Word word(char letter) const;
    std::span<const BlockWord> taken() const { return {words.data(), wordCount}; }
    void take(char letter, Word value) { words.at(wordCount++) = {letter, value}; }
    // The code's number (G01 1, G100 10, "G" or empty 0).
    int number() const;
};

// A line taken apart, with nothing done yet.
struct Block {
    std::vector<BlockItem> items;
    // A backslash or an apostrophe ends the line for the run after this many items; the preview
    // reads on past it.
    std::size_t runItems = 0;
    // Words the run's reading drops because no code of the line takes them ("R4" after a G01,
    // "T2" before its M06), as written. O words (program numbers) are not among them.
    std::vector<std::string> unusedWords;
};

// Takes a line apart as the station reads it: comments, blanks between a letter and its number,
// the F word's rule, the characters that end a line, the words each code takes up to the next
// code. `motionCode` is the modal motion code in force where the line begins: axis words without
// a code take the words of that motion (the line's own codes are followed as they come).
Block readBlock(std::string_view line, std::string_view motionCode);

// The primitives the reader is made of, on a piece of text.
// The value of the word with this letter, cut out of `text`; empty when the letter does not stand
// before the next G or M code (absent I, J and K read 0 under codes below G80). Nothing inside a
// comment is a word, and blanks between the letter and its number are skipped. A word read by a
// guess is described in `guesses`.
Word takeWord(std::string& text, char letter, std::string_view code,
              std::vector<std::string>* guesses = nullptr);
// Cuts the code at the start of `text` (letter and digits, and one space after them) and returns
// it with a single digit widened to two: G1 gives G01.
std::string takeCode(std::string& text);
// The number of a code: the two characters after its letter (G01 1, G100 10, "G" or empty 0).
int codeNumber(std::string_view code);
// The text with every comment blanked out, so that nothing is found inside one.
std::string outsideComments(const std::string& text);

// The drilling cycles G81, G82, G83, G84, G87 and G88.
bool isDrillingCycle(int gNumber);

} // namespace quorlan
