/*
 * Builds the demo repository's contents in memory and writes each file only when it is absent, so
 * running it again leaves edited files alone. The filler files come from a seeded generator, so
 * their bytes and digests repeat from run to run. Repository files go first, then the manifest,
 * then the manual; the first failed write stops the rest with `error` set.
 */
#include "server/DemoData.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

namespace kivra::server {

namespace fs = std::filesystem;

namespace {

// Reproducible filler, so every demo repository has the same digests.
std::string PseudoRandomBytes(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    // A zero seed would keep x at zero through every shift and give all-zero bytes, so 0 is
    // replaced by 1.
    uint32_t x = seed ? seed : 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each byte is the low eight bits of the state after one xorshift round.
        c = static_cast<char>(x & 0xFF);
    }
    return out;
}

std::string VehicleTable() {
    std::string out = "make,model,year,protocol\r\n";
    const char* makes[] = {"Aster", "Borealis", "Cyan", "Dunmore", "Elbe"};
    // The 800 rows cycle through the five makes; for example, i = 3 gives
    // "Dunmore,M103,2001,K-LINE" because 3 % 3 is 0.
    for (int i = 0; i < 800; ++i) {
        out += std::string(makes[i % 5]) + ",M" + std::to_string(100 + i % 37) + "," +
               std::to_string(1998 + i % 27) + "," + (i % 3 ? "CAN" : "K-LINE") + "\r\n";
    }
    return out;
}

const char kStylesheet[] =
    "/* Report layout for the diagnostic tool */\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "th, td { border: 1px solid #888; padding: 2px 6px; }\n"
    "th { background: #dde; }\n";

bool WriteIfMissing(const fs::path& file, const std::string& contents, std::string* error) {
    std::error_code ec;
    // An existing file counts as written, whatever it holds; if exists() itself fails, the code
    // goes on to write.
    if (fs::exists(file, ec)) {
        return true;
    }
    // A failure to make the folders is not checked here; it shows up when the stream cannot open
    // the temporary file.
    fs::create_directories(file.parent_path(), ec);
    // Writing to a side file and then renaming it means the final name never holds a half-written
    // file.
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.flush();
        if (!out) {
            *error = "cannot write " + file.string();
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, file, ec);
    if (ec) {
        *error = "cannot write " + file.string() + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace

std::string MakeSimplePdf(const std::string& title) {
    // Draws the title in 20-point font /F1 at 72,760, measured from the page's lower left corner.
    const std::string text = "BT /F1 20 Tf 72 760 Td (" + title + ") Tj ET\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before each object's header, and object numbers run 1 to 5 so that
        // they match the "n 0 R" references above.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The table has one more entry than there are objects, because entry 0 is the head of the free
    // list.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[21];
        // Each entry is exactly 20 bytes (a 10-digit offset, a 5-digit generation, "n" and the
        // separators); the 21st byte holds snprintf's NUL.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

bool WriteDemoData(const DataLayout& layout, std::string* error) {
    const fs::path repo = layout.repository();
    const struct {
        const char* path;
        std::string contents;
    } files[] = {
        {"APP/version.txt", "3.1.0\r\n"},
        {"APP/diag.bin", PseudoRandomBytes(300 * 1024, 7)},
        {"Data/vehicles.csv", VehicleTable()},
        {"Data/settings.db", PseudoRandomBytes(12 * 1024, 11)},
        {"Data/Maps/region_eu.dat", PseudoRandomBytes(1536 * 1024, 13)},
        {"Docs/\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B.txt",  // "お知らせ.txt"
         "Demo notice: this card was updated from the reference server.\r\n"},
        {"Reports/table.css", kStylesheet},
        {"Reports/Archive/table.css", kStylesheet},
    };
    for (const auto& file : files) {
        if (!WriteIfMissing(repo / file.path, file.contents, error)) {
            return false;
        }
    }
    const std::string manifest =
        "# path\trevision\tlocalDigest (1: judged against the card's previous record)\n"
        "APP/diag.bin\t3.1.0-r1\t0\n"
        "Data/settings.db\t2026.12.01\t1\n"
        "Reports/table.css\tcss-7\t0\n";
    // Because of the short-circuit, the manual is not written when the manifest fails.
    return WriteIfMissing(layout.manifest(), manifest, error) &&
           WriteIfMissing(layout.manualDir() / "manual.pdf",
                          MakeSimplePdf("Diagnostic tool - user manual"), error);
}

}  // namespace kivra::server
