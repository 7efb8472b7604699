#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

// The accessibility seam: the windows and UI elements of other applications, read by attribute.
//
// Attributes are the ones capture's algorithms read (AXAttribute); the role attribute holds one
// of the AXRole strings. The Linux backend maps them onto X11/EWMH and AT-SPI:
//  - application element of a pid → its windows; `focusedWindow` = the active window when it
//    belongs to that pid, `mainWindow` = the pid's most recently active window;
//  - `title` of a window = _NET_WM_NAME (else WM_NAME);
//  - `document` = a file or page address when the backend can tell one (else absent);
//  - `focusedUIElement`, `parent`, `children`, `role`, `url` = the AT-SPI tree, with
//    ROLE_DOCUMENT_WEB reported as AXRole::webArea and its URL from the document attribute
//    "DocURL", else "URI".
//
// Thread: everything in this header except `Accessibility::isProcessTrusted` is used only on
// the accessibility worker thread (one serial thread for all lookups, owned by
// `AccessibilityInspector`). Errors: never throws; failures are `AXError` codes.

class AXNode;

// The attributes of an element that capture reads.
enum class AXAttribute {
    focusedWindow,
    mainWindow,
    title,
    document,
    focusedUIElement,
    role,
    url,
    parent,
    children,
};

// The values of AXAttribute::role that capture tells apart. Strings, so that a backend can also
// report a role of its own.
namespace AXRole {
inline const QString webArea = QStringLiteral("AXWebArea");
inline const QString window = QStringLiteral("AXWindow");
inline const QString application = QStringLiteral("AXApplication");
inline const QString secureTextField = QStringLiteral("AXSecureTextField");
inline const QString textField = QStringLiteral("AXTextField");
inline const QString group = QStringLiteral("AXGroup");
} // namespace AXRole

// Outcome of one attribute read.
enum class AXError {
    success,
    noValue, // the attribute exists but holds nothing
    attributeUnsupported,
    cannotComplete, // the application did not answer within the messaging time-out
    invalidElement, // the element is gone
    failure,
};

// A value of an attribute: nothing, a string, a URL, one element, a list of elements, or some
// other type (`AXOtherValue`, e.g. a number or a geometry) that capture never reads.
struct AXOtherValue
{
    bool operator==(const AXOtherValue &) const = default;
};
using AXValue = std::variant<std::monostate, QString, QUrl, std::shared_ptr<AXNode>,
                             QList<std::shared_ptr<AXNode>>, AXOtherValue>;

struct AXAttributeResult
{
    AXError error = AXError::noValue;
    AXValue value;
};

// One accessibility element of another application, implemented by the backend.
// Owned through shared pointers; a node may outlive the element it stands for (reads then fail
// with `invalidElement`).
class AXNode
{
public:
    virtual ~AXNode() = default;

    // Reads one attribute. Blocks until the application answers or the messaging time-out of
    // this element (see below) has passed.
    virtual AXAttributeResult attribute(AXAttribute name) = 0;

    // Bounds every later request made through this element and through the elements reached
    // from it. A backend without such a bound ignores it.
    virtual void setMessagingTimeout(std::chrono::milliseconds timeout) = 0;
};

// A plain wrapper of one element, with typed reads. A default-constructed element holds no node
// and every read of it gives empty.
class AXElement
{
public:
    AXElement() = default;
    explicit AXElement(std::shared_ptr<AXNode> ref)
        : m_ref(std::move(ref))
    { }

    const std::shared_ptr<AXNode> &ref() const { return m_ref; }
    bool isValid() const { return m_ref != nullptr; }

    // A string value; empty for any other type, an error or no value.
    std::optional<QString> string(AXAttribute attribute) const
    {
        const auto result = read(attribute);
        if (const auto *text = std::get_if<QString>(&result.value))
            return *text;
        return std::nullopt;
    }

    // An element value; empty for any other type, an error or no value.
    std::optional<AXElement> element(AXAttribute attribute) const
    {
        const auto result = read(attribute);
        if (const auto *node = std::get_if<std::shared_ptr<AXNode>>(&result.value); node && *node)
            return AXElement(*node);
        return std::nullopt;
    }

    // A list of elements; the empty list for any other type, an error or no value.
    QList<AXElement> elements(AXAttribute attribute) const
    {
        QList<AXElement> out;
        const auto result = read(attribute);
        if (const auto *nodes = std::get_if<QList<std::shared_ptr<AXNode>>>(&result.value)) {
            for (const auto &node : *nodes) {
                if (node)
                    out.append(AXElement(node));
            }
        }
        return out;
    }

    // A URL value, or else a string value that parses as a URL; empty otherwise.
    std::optional<QUrl> url(AXAttribute attribute) const
    {
        const auto result = read(attribute);
        if (const auto *address = std::get_if<QUrl>(&result.value))
            return address->isValid() && !address->isEmpty() ? std::optional(*address)
                                                             : std::nullopt;
        if (const auto *text = std::get_if<QString>(&result.value)) {
            const QUrl parsed(*text, QUrl::StrictMode);
            if (parsed.isValid() && !parsed.isEmpty())
                return parsed;
        }
        return std::nullopt;
    }

    void setMessagingTimeout(std::chrono::milliseconds timeout) const
    {
        if (m_ref)
            m_ref->setMessagingTimeout(timeout);
    }

private:
    AXAttributeResult read(AXAttribute attribute) const
    {
        if (!m_ref)
            return {};
        auto result = m_ref->attribute(attribute);
        if (result.error != AXError::success)
            return { result.error, {} };
        return result;
    }

    std::shared_ptr<AXNode> m_ref;
};

// The accessibility service of the desktop.
// Owned by the application container (the platform backend creates it); collaborators keep plain
// pointers and must not outlive it.
class Accessibility
{
public:
    virtual ~Accessibility() = default;

    // Whether this program may inspect other applications' windows and post keys to them (on
    // X11: the XTest extension is present). With `prompt`, the backend may first ask the desktop
    // to switch its accessibility support on. Any thread; cheap without `prompt`.
    virtual bool isProcessTrusted(bool prompt = false) = 0;

    // The element of the application with process id `pid`. Always gives an element; reads of
    // an application that is gone or unknown fail. Accessibility worker thread only.
    virtual AXElement applicationElement(qint32 pid) = 0;
};
