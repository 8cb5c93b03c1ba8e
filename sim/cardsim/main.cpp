// quorlan-cardsim: serves the simulated card in real time as a virtual card, and talks to a
// running one for people (status, set, stop).

#include "cardlib/kit/kit.h"
#include "cardlib/kit/virtual_server.h"
#include "cardlib/kit/wire.h"
#include "core/clock.h"
#include "sim/cardsim/cardsim_model.h"

#include <csignal>
#include <sys/signalfd.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace quorlan;

int serve(const std::string& folder)
{
    // SIGTERM, SIGINT and SIGHUP are read from a signalfd in the server's poll set: no handler
    // runs, so none can touch a server that is gone. Once serving ends they stay blocked, and a
    // late one changes nothing.
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const int signals = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) {
        std::perror("quorlan-cardsim: signalfd");
        return 1;
    }
    MonotonicClock clock;
    sim::SimCard card(clock);
    cardsim::CardsimModel model(card);
    kit::VirtualCardServer server(folder, model);
    model.attach(server);
    std::string why;
    if (!server.listen(why)) {
        std::fprintf(stderr, "quorlan-cardsim: %s\n", why.c_str());
        return 1;
    }
    server.stopWhenReadable(signals);
    signal(SIGPIPE, SIG_IGN);
    std::printf("quorlan-cardsim: serving the virtual card at %s\n", kit::wire::socketPath(folder).c_str());
    std::fflush(stdout);
    server.run();
    std::printf("quorlan-cardsim: stopped\n");
    return 0;
}

int talk(const std::string& folder, const std::string& text)
{
    std::string answer;
    kit::Status status = kit::wire::sendCommand(folder, text, answer);
    if (status == kit::Status::Ok) {
        std::fputs(answer.c_str(), stdout);
        return 0;
    }
    if (status == kit::Status::InvalidArgument)
        std::fputs(answer.c_str(), stderr);
    else if (status == kit::Status::NotFound)
        std::fprintf(stderr, "quorlan-cardsim: no virtual card is running (%s)\n", folder.c_str());
    else
        std::fprintf(stderr, "quorlan-cardsim: %s (%s)\n", kit::statusText(status), folder.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = kit::Places::defaultSocketFolder();
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(cardsim::helpText().c_str(), stdout);
            return 0;
        }
        if (arg == "--socket-folder" && i + 1 < argc) {
            folder = argv[++i];
            continue;
        }
        words.push_back(arg);
    }
    if (words.empty())
        return serve(folder);
    const std::string& command = words[0];
    if (command == "travel" && words.size() == 1) {
        std::fputs(cardsim::travelLines().c_str(), stdout);
        return 0;
    }
    if (command != "status" && command != "set" && command != "stop") {
        std::fprintf(stderr, "quorlan-cardsim: unknown command %s (see quorlan-cardsim --help)\n", command.c_str());
        return 2;
    }
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : " ") + w;
    return talk(folder, text);
}
