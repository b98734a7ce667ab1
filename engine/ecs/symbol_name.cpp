/*
 * Turns a code address into a readable name for messages. function_name asks the dynamic linker
 * first and, when no symbol it reports starts exactly at the address, maps the running executable
 * and scans its symbol table; both routes pass the raw symbol through demangle. Nothing is cached,
 * so each fallback lookup opens, maps and scans the file again. An empty string means no name was
 * found, and system_display_name then uses the type text instead.
 */
#include "engine/ecs/symbol_name.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace engine::detail {

namespace {

std::string demangle(const char* symbol) {
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, so the deleter has to be std::free rather than
    // delete.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), std::free);
    // A nonzero status covers symbols that are not mangled C++ names, such as "main"; those are
    // kept as they are.
    std::string name = status == 0 && out ? std::string(out.get()) : std::string(symbol);
    // "ns::f(int, float)" -> "ns::f": the parameters are in the system's type already.
    if (auto paren = name.find('('); paren != std::string::npos && paren > 0) name.resize(paren);
    return name;
}

// The load address of the main program (position-independent executables are relocated).
std::uintptr_t program_base() {
    std::uintptr_t base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            *static_cast<std::uintptr_t*>(out) = info->dlpi_addr;
            return 1;  // the first entry is the program itself
        },
        &base);
    return base;
}

// Looks the address up in the program's own symbol table, which also lists functions of internal
// linkage (the dynamic table that dladdr reads holds exported ones only).
std::string from_symbol_table(const void* address) {
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(ElfW(Ehdr)))) {
        ::close(fd);
        return {};
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return {};
    std::string name;
    const auto* bytes = static_cast<const unsigned char*>(map);
    const auto* header = static_cast<const ElfW(Ehdr)*>(map);
    // Symbol values in the file are relative to the load address, so that is subtracted first:
    // 0x555555555140 with base 0x555555554000 gives 0x1140.
    const std::uintptr_t target = reinterpret_cast<std::uintptr_t>(address) - program_base();
    const bool sane = std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
                      header->e_shoff + std::size_t{header->e_shnum} * sizeof(ElfW(Shdr)) <= size;
    if (sane) {
        const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(bytes + header->e_shoff);
        for (unsigned i = 0; i < header->e_shnum && name.empty(); ++i) {
            const ElfW(Shdr)& table = sections[i];
            // For a symbol table, sh_link is the section index of its string table. A stripped
            // program has no SHT_SYMTAB section, so the loop ends with an empty name.
            if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum) continue;
            const ElfW(Shdr)& strings = sections[table.sh_link];
            if (table.sh_offset + table.sh_size > size || strings.sh_offset + strings.sh_size > size) continue;
            const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(bytes + table.sh_offset);
            const std::size_t count = table.sh_size / sizeof(ElfW(Sym));
            for (std::size_t k = 0; k < count; ++k) {
                const ElfW(Sym)& sym = symbols[k];
                if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value != target) continue;
                if (sym.st_name >= strings.sh_size) continue;
                const char* raw = reinterpret_cast<const char*>(bytes + strings.sh_offset + sym.st_name);
                // strnlen returning the full remaining length means no terminator before the
                // section ends, and demangle needs a terminated string. With sh_size 10 and
                // st_name 6, a result of 4 skips the symbol.
                if (::strnlen(raw, strings.sh_size - sym.st_name) == strings.sh_size - sym.st_name) continue;
                name = demangle(raw);
                break;
            }
        }
    }
    ::munmap(map, size);
    return name;
}

}  // namespace

std::string function_name(const void* address) {
    Dl_info info{};
    // dladdr reports the nearest symbol at or below the address, so without the equality test an
    // internal function could get the name of an exported neighbour.
    if (::dladdr(address, &info) != 0 && info.dli_sname && info.dli_saddr == address) return demangle(info.dli_sname);
    return from_symbol_table(address);
}

// For a lambda the key is the address of a static tag, not of code, so is_function must be false
// and no symbol lookup is made.
std::string system_display_name(const void* key, bool is_function, std::string_view type) {
    if (is_function)
        if (std::string name = function_name(key); !name.empty()) return name;
    return std::string(type);
}

}  // namespace engine::detail
