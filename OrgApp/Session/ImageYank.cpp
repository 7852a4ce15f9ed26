#include "OrgApp/Session/ImageYank.h"

namespace quivane::ImageYank {

std::u16string rawValue(DropMethod method) {
    switch (method) {
    case DropMethod::attach:
        return u"attach";
    case DropMethod::open:
        return u"open";
    case DropMethod::fileLink:
        return u"file-link";
    case DropMethod::ask:
        return u"ask";
    }
    return u"ask";
}

std::optional<DropMethod> dropMethodFromRawValue(std::u16string_view raw) {
    for (DropMethod m : {DropMethod::attach, DropMethod::open, DropMethod::fileLink, DropMethod::ask}) {
        if (rawValue(m) == raw) return m;
    }
    return std::nullopt;
}

} // namespace quivane::ImageYank
