/*
 * Reads NC program files line by line and runs each line. A file is read whole into memory, and
 * readProgramLine hands out one line at a time from a stored read offset. executeNextLine,
 * previewNextLine and executeLine each count the line, keep it as the current line, read it into a
 * block under the motion code then in force and pass it to executeBlock with a servo or preview
 * machine. executeBlock sends each item to the G or M executors, the spindle or the feed settings.
 * reportBlockFault names the line from the lineNumber and currentLine those callers set.
 */
#include "nc/block_reader.h"

#include "config/settings.h"
#include "core/station.h"
#include "core/text.h"
#include "manual/speed_bars.h"
#include "nc/block.h"
#include "nc/interpreter.h"
#include "nc/machine.h"
#include "nc/program_display.h"
#include "nc/word.h"
#include "preview/preview_drawing.h"
#include "servo/spindle.h"

#include <fstream>
#include <iterator>

namespace quorlan {

void executeBlock(Station& st, const Block& block, Machine& machine)
{
    Settings& s = st.settings;
    // A machine that lets a backslash end the line stops at runItems; any other reads every item,
    // as the preview does.
    const size_t end = machine.backslashEndsLine() ? block.runItems : block.items.size();
    // A stop request ends the line: nothing after a Halt may start the spindle or a move.
    for (size_t i = 0; i < end && !lineCut(st); ++i) {
        const BlockItem& item = block.items[i];
        switch (item.kind) {
        case BlockItem::Kind::Code:
        case BlockItem::Kind::Modal: executeGWord(st, item, machine); break;
        case BlockItem::Kind::M: executeMWord(st, item, machine); break;
        case BlockItem::Kind::S: machine.spindleWord(st, item.word('S')); break;
        case BlockItem::Kind::F:
            // A bare F follows the motion in force: under G00 or with none it sets the rapid
            // speed, otherwise both cut and plunge speed with their bars, matching what checkBlock
            // tests.
            if (const Word v = item.word('F'); v && !s.overrideSpd) {
                if (codeNumber(st.modal.motionCode) == 0) {
                    s.rapidSpeed = clampSpeed(s, *v);
                } else {
                    FeedInForce& feed = st.run.feed;
                    feed.cut = feed.plunge = clampSpeed(s, *v);
                    showSpeedSetting(st, BarCutSpeed, feed.cut);
                    showSpeedSetting(st, BarPlungeSpeed, feed.plunge);
                }
            }
            break;
        case BlockItem::Kind::Drop: break;
        }
    }
}

namespace {

void executeBlockText(Station& st, Machine& machine)
{
    // The motion code is read at this moment, so it is the one the earlier lines left.
    executeBlock(st, readBlock(st.run.currentLine, st.modal.motionCode), machine);
}

} // namespace

bool openProgramFile(ProgramFile& file, const std::filesystem::path& path)
{
    // Closing first means a failed open leaves the file empty and closed rather than still holding
    // the previous program.
    closeProgramFile(file);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Binary mode keeps every CR, so readProgramLine decides the line endings itself.
    file.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A read that failed part way keeps none of the text, and the file stays closed.
    if (in.bad()) {
        file.text.clear();
        return false;
    }
    file.open = true;
    return true;
}

bool openLoadedProgram(Station& st, ProgramFile& file)
{
    if (openProgramFile(file, st.program.path))
        return true;
    st.ui.message("The program file " + st.program.path + " cannot be opened.", Buttons::Ok,
                  Icon::Warning);
    return false;
}

void closeProgramFile(ProgramFile& file)
{
    file.open = false;
    file.text.clear();
    file.readOffset = 0;
}

bool programFileAtEnd(const ProgramFile& file)
{
    return !file.open || file.readOffset >= file.text.size();
}

bool readProgramLine(ProgramFile& file, std::string& line)
{
    if (programFileAtEnd(file))
        return false;
    const std::string& text = file.text;
    const size_t begin = file.readOffset;
    // Either CR or LF ends a line: "G01\r\nX1" gives "G01", then "X1" with the offset at the end.
    const size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) {
        line = text.substr(begin);
        file.readOffset = text.size();
        return true;
    }
    line = text.substr(begin, end - begin);
    file.readOffset = end + 1;
    // Only a CR followed directly by LF counts as one ending; "a\n\nb" or LF followed by CR yields
    // an empty line between.
    if (text[end] == '\r' && file.readOffset < text.size() && text[file.readOffset] == '\n')
        ++file.readOffset;
    return true;
}

void showFileProgress(Station& st, const ProgramFile& file)
{
    // The progress is the bytes read so far out of the whole text.
    showProgress(st, file.readOffset, file.text.size());
}

bool openRunProgram(Station& st, const std::filesystem::path& path)
{
    st.run.lineNumber = 0;
    return openProgramFile(st.run.program, path);
}

void closeProgram(Station& st) { closeProgramFile(st.run.program); }

bool programAtEnd(const Station& st) { return programFileAtEnd(st.run.program); }

void showRunProgress(Station& st) { showFileProgress(st, st.run.program); }

void executeNextLine(Station& st)
{
    std::string line;
    if (!readProgramLine(st.run.program, line))
        return;
    ++st.run.lineNumber;
    st.run.currentLine = line;
    showProgramLine(st, st.run.currentLine);
    showRunProgress(st);
    ServoMachine machine;
    executeBlockText(st, machine);
}

void previewNextLine(Station& st)
{
    std::string line;
    if (!readProgramLine(st.preview.file, line))
        return;
    // The preview counts into the same lineNumber and currentLine the run uses, so block faults
    // while drawing name the preview's line.
    ++st.run.lineNumber;
    st.run.currentLine = line;
    // Drawing at once, the pass shows the lines now and then (showProgramLines).
    if (st.preview.atOnce)
        noteProgramLine(st, st.run.currentLine);
    else
        showProgramLine(st, st.run.currentLine);
    // The drawing flag is raised only while the block executes.
    st.preview.drawing = true;
    PreviewMachine machine;
    executeBlockText(st, machine);
    st.preview.drawing = false;
}

void executeLine(Station& st, const std::string& line)
{
    // Unlike executeNextLine, the line is neither shown nor counted in the progress.
    ++st.run.lineNumber;
    st.run.currentLine = line;
    ServoMachine machine;
    executeBlockText(st, machine);
}

void reportBlockFault(Station& st, const std::string& what)
{
    // A second fault on the same line number is dropped, so one line raises at most one message.
    if (st.run.lineReported == st.run.lineNumber)
        return;
    st.run.lineReported = st.run.lineNumber;
    st.ui.message("Line " + std::to_string(st.run.lineNumber) + ": " + what + "\r\n" +
                      st.run.currentLine,
                  Buttons::Ok, Icon::Warning);
}

} // namespace quorlan
