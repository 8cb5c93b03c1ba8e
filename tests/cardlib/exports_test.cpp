// The shipped libraries as the station loads them: exactly the sixteen exports, and what each
// answers with no card open.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The names both builds must define, no more and no fewer; any other function left visible in
// either library breaks the equality below.
const std::set<std::string> kExports = {
    "setupPALLIX", "closePALLIX", "inportpci", "outportpci", "inportisa", "outportisa", "geterrstr", "dopts",
    "waitclk",     "osc",         "setupchips", "initcard",  "delay",     "enableirq",  "disableirq", "generateirq"};

// The names a shared object defines in its dynamic symbol table.
std::set<std::string> definedDynamicSymbols(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file shorter than an ELF header, including one that could not be opened, yields an empty
    // set, which then cannot equal kExports.
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), file.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_type != SHT_DYNSYM)
            continue;
        // A dynamic symbol table's sh_link is the index of its string table; at() throws if that
        // index is out of range.
        const char* strings = file.data() + sections.at(s.sh_link).sh_offset;
        for (size_t off = s.sh_offset; off + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + off, sizeof sym);
            int bind = ELF64_ST_BIND(sym.st_info);
            // Keeps only symbols the library defines and shows to others: undefined entries are
            // imports from other libraries, and local or nameless ones cannot be found by name
            // from outside.
            if (sym.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK) && sym.st_name)
                names.insert(strings + sym.st_name);
        }
    }
    return names;
}

// Loads the library named by the test parameter for each test and unloads it afterwards.
class ShippedLibrary : public ::testing::TestWithParam<const char*> {
public:
    void SetUp() override
    {
        // RTLD_NOW binds every symbol at load, so an unresolved dependency fails here rather than
        // at the first call.
        handle_ = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (handle_)
            dlclose(handle_);
    }
    // Looks the export up by name and casts it to the function type the caller gives.
    template <class F> F fn(const char* name)
    {
        void* p = dlsym(handle_, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }
    // geterrstr fills a zeroed 256-byte buffer, and the text is taken up to its first NUL.
    std::string error()
    {
        std::array<char, 256> buffer{};
        fn<void (*)(char*)>("geterrstr")(buffer.data());
        return buffer.data();
    }
    void* handle_ = nullptr;
};

TEST_P(ShippedLibrary, ExportsExactlyTheSixteenFunctions)
{
    EXPECT_EQ(definedDynamicSymbols(GetParam()), kExports);
}

TEST_P(ShippedLibrary, EveryExportWithNoCardOpen)
{
    using IntFn = int (*)();
    using InFn = int (*)(int);
    using VoidFn = void (*)();
    // Before any call the error text is empty.
    EXPECT_EQ(error(), "");

    struct IntCase {
        const char* name;
        int (*call)(ShippedLibrary&);
        int expected;
    };
    // Each export that returns a value, with what it gives while no card is open, such as -1 from
    // a register read.
    const IntCase cases[] = {
        {"inportpci", [](ShippedLibrary& l) { return l.fn<InFn>("inportpci")(3); }, -1},
        {"waitclk", [](ShippedLibrary& l) { return l.fn<IntFn>("waitclk")(); }, 255},
        {"initcard",
         [](ShippedLibrary& l) { return l.fn<int (*)(int, int, int, int, int)>("initcard")(1, 2, 3, 4, 5); }, 255},
        {"dopts", [](ShippedLibrary& l) { return l.fn<int (*)(int, int, int, int)>("dopts")(1, 2, 3, 4); }, 0},
        {"enableirq", [](ShippedLibrary& l) { return l.fn<IntFn>("enableirq")(); }, 0},
        // The PC's own controllers' ports are never touched: reads give what an empty bus gives.
        {"inportisa", [](ShippedLibrary& l) { return l.fn<InFn>("inportisa")(0x0C); }, 0xFF},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(c.call(*this), c.expected) << c.name;

    // These do nothing, and say nothing.
    fn<void (*)(int, int)>("outportpci")(14, 0xFF);
    fn<void (*)(int, int)>("outportisa")(0x0C, 0xFF);
    fn<VoidFn>("osc")();
    fn<VoidFn>("disableirq")();
    fn<VoidFn>("generateirq")();
    fn<void (*)(int, int, int, int, int, int)>("setupchips")(1, 2, 3, 4, 5, 6);
    fn<void (*)(int)>("delay")(0);
    fn<void (*)(int)>("delay")(-5);
    EXPECT_EQ(error(), "");

    // Closing without an open is the one call here that fails: it returns 1 and sets the error
    // text.
    EXPECT_EQ(fn<IntFn>("closePALLIX")(), 1);
    EXPECT_EQ(error(), "PALLIX Card was never opened");
}

// Both builds run the same tests, named by their position in the list.
INSTANTIATE_TEST_SUITE_P(BothBuilds, ShippedLibrary, ::testing::Values(PNP_LIBRARY, PALLIX_LIBRARY),
                         [](const auto& info) { return std::string(info.index == 0 ? "quorlanpnp" : "pallix"); });

} // namespace
