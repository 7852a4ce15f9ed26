/*
 * Makes random UUIDs and gives the entry at the caret an ID through a buffer commit. The generator
 * is called only when the entry has no ID, so running the command again keeps the first one.
 */
#include "OrgCore/Commands/Links/EntryIDs.h"

#include <cstdio>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Crypto/OpenPGP.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

std::u16string EntryIDs::randomUUID() {
    auto bytes = OpenPGP::random(16);
    // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10,
    // the variant: 0xAB in byte 6 turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    char hex[3];
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
    }
    return utf8ToUtf16(out);
}

CommandStep CreateID::run(const EditContext& context) const {
    return commitBuffer(context, [&](EmacsBuffer& b) {
        // The marker keeps the caret's place while the point moves and text is inserted; its
        // position is read before it is released.
        const auto caret = b.marker(b.point(), false);
        if (b.outlineLevel() > 0) {
            b.backToHeading();
        } else {
            b.setPoint(0);
        }
        if (!entryProperty(b, u"ID")) entryPut(b, u"ID", newID_());
        b.setPoint(caret->position);
        b.release(caret);
    });
}

} // namespace quivane
