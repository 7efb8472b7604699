/*
 * Serves a fixed five-node accessible tree over D-Bus using GLib. serve connects to the given bus
 * and fills the global tree, then registers every interface from the introspection text at every
 * node path. It next requests the registry's well-known name and runs a main loop until stop sets
 * an atomic flag, which a 50 ms timer checks. callMethod and getProperty answer from that same
 * global tree, so it must be filled before the loop runs. With hang, calls are held in unanswered
 * and failed with an error once the loop ends.
 */
#include "tests/platform/linux/AccessibleTree.h"

#include <QList>
#include <QString>

#include <atomic>
#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#include <map>
#include <string>

namespace AccessibleTree {
namespace {

// D-Bus introspection for the three interfaces served: Accessible for children, role, state, name
// and parent; Document for attribute lookup; and Collection for matching.
const char *const introspection = R"xml(<node>
  <interface name="org.a11y.atspi.Accessible">
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <property name="Name" type="s" access="read"/>
    <property name="Parent" type="(so)" access="read"/>
  </interface>
  <interface name="org.a11y.atspi.Document">
    <method name="GetAttributeValue">
      <arg direction="in" type="s"/><arg direction="out" type="s"/>
    </method>
  </interface>
  <interface name="org.a11y.atspi.Collection">
    <method name="GetMatches">
      <arg direction="in" type="(aiia{ss}iaiiasib)"/><arg direction="in" type="u"/>
      <arg direction="in" type="i"/><arg direction="in" type="b"/>
      <arg direction="out" type="a(so)"/>
    </method>
  </interface>
</node>)xml";

const char *const rootPath = "/org/a11y/atspi/accessible/root";

// states holds only the first of the two AT-SPI state words; parent and children are object paths
// on this same connection.
struct Node
{
    guint32 role;
    guint32 states;
    std::string name;
    std::string parent; // path; empty: none
    QList<std::string> children;
};

// unique is this connection's unique bus name, placed in every reference. address and addressKey
// are returned by the web document's attribute lookup.
struct Tree
{
    std::map<std::string, Node> nodes;
    std::string unique;
    QByteArray address;
    QByteArray addressKey;
    bool hang = false;
};

Tree tree;
GMainLoop *loop = nullptr;
// Atomic because stop may run on another thread; the loop pointer is used only on the serving
// thread.
std::atomic<bool> stopping { false };
QList<GDBusMethodInvocation *> unanswered;

// An empty path gives the null reference: an empty bus name with the null object path.
GVariant *reference(const std::string &path)
{
    if (path.empty())
        return g_variant_new("(so)", "", "/org/a11y/atspi/null");
    return g_variant_new("(so)", tree.unique.c_str(), path.c_str());
}

GVariant *references(const QList<std::string> &paths)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(so)"));
    for (const std::string &path : paths)
        g_variant_builder_add_value(&builder, reference(path));
    return g_variant_builder_end(&builder);
}

void callMethod(GDBusConnection *, const char *, const char *path, const char *, const char *method,
                GVariant *parameters, GDBusMethodInvocation *invocation, gpointer)
{
    // With hang, the invocation is kept without a reply until serve fails it after the loop.
    if (tree.hang) {
        unanswered.append(invocation);
        return;
    }
    const char *destination =
        g_dbus_message_get_destination(g_dbus_method_invocation_get_message(invocation));
    // A GetChildren call addressed to the registry name on the root path returns the root itself
    // as the only application; other calls on the root path are answered from the tree.
    if (destination && g_str_equal(destination, "org.a11y.atspi.Registry")
        && g_str_equal(path, rootPath) && g_str_equal(method, "GetChildren")) {
        GVariant *apps = references({ rootPath });
        g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&apps, 1));
        return;
    }
    const auto found = tree.nodes.find(path);
    if (found == tree.nodes.end()) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownObject", path);
        return;
    }
    const Node &node = found->second;
    const std::string name(method);
    if (name == "GetChildren") {
        GVariant *children = references(node.children);
        g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&children, 1));
    } else if (name == "GetRole") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", node.role));
    } else if (name == "GetState") {
        // The reply always carries two state words, with the second one zero.
        GVariantBuilder states;
        g_variant_builder_init(&states, G_VARIANT_TYPE("au"));
        g_variant_builder_add(&states, "u", node.states);
        g_variant_builder_add(&states, "u", guint32(0));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(au)", &states));
    } else if (name == "GetAttributeValue") {
        const char *key = nullptr;
        g_variant_get(parameters, "(&s)", &key);
        // Only a web document answers, and only for the configured key; any other node or key gets
        // an empty string.
        const bool known = node.role == ATSPI_ROLE_DOCUMENT_WEB && tree.addressKey == key;
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(s)", known ? tree.address.constData() : ""));
    } else if (name == "GetMatches") {
        // The match rule and other arguments are ignored. Every node with the FOCUSED bit is
        // returned in path order, which here is just /q/link.
        QList<std::string> focused;
        for (const auto &[candidate, other] : tree.nodes) {
            if (other.states & (1u << ATSPI_STATE_FOCUSED))
                focused.append(candidate);
        }
        GVariant *matches = references(focused);
        g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&matches, 1));
    } else {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

GVariant *getProperty(GDBusConnection *, const char *, const char *path, const char *,
                      const char *property, GError **error, gpointer)
{
    const auto found = tree.nodes.find(path);
    if (found == tree.nodes.end()) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "%s", path);
        return nullptr;
    }
    if (g_str_equal(property, "Name"))
        return g_variant_new_string(found->second.name.c_str());
    // Every property except Name returns the Parent reference, whose empty path gives the null
    // reference for the root.
    return reference(found->second.parent);
}

gboolean checkStop(gpointer)
{
    if (stopping.load())
        g_main_loop_quit(loop);
    // The timer stays installed and quits the loop once it sees the flag, so stop() takes effect
    // within about 50 ms.
    return G_SOURCE_CONTINUE;
}

} // namespace

bool serve(const QByteArray &busAddress, const QByteArray &title, const QByteArray &address,
           const QByteArray &addressKey, bool hang)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        busAddress.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                             | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // Without a bus, nothing is registered and the tree is left as it was.
    if (!bus)
        return false;
    tree.unique = g_dbus_connection_get_unique_name(bus);
    tree.address = address;
    tree.addressKey = addressKey;
    tree.hang = hang;
    // Root (application) → frame (active, named after the title) → section → web document → link,
    // which is the single focused node.
    tree.nodes = {
        { rootPath, { ATSPI_ROLE_APPLICATION, 0, "helper", "", { "/q/frame" } } },
        { "/q/frame",
          { ATSPI_ROLE_FRAME,
            1u << ATSPI_STATE_ACTIVE,
            title.toStdString(),
            rootPath,
            { "/q/section" } } },
        { "/q/section", { ATSPI_ROLE_SECTION, 0, "", "/q/frame", { "/q/document" } } },
        { "/q/document", { ATSPI_ROLE_DOCUMENT_WEB, 0, "Page", "/q/section", { "/q/link" } } },
        { "/q/link", { ATSPI_ROLE_LINK, 1u << ATSPI_STATE_FOCUSED, "a link", "/q/document", {} } },
    };

    GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    const GDBusInterfaceVTable vtable { callMethod, getProperty, nullptr, {} };
    // Each interface is registered at every node path, so a GetAttributeValue or GetMatches call
    // on any node reaches callMethod.
    for (const auto &[path, node] : tree.nodes) {
        for (GDBusInterfaceInfo **interface = info->interfaces; *interface; ++interface)
            g_dbus_connection_register_object(bus, path.c_str(), *interface, &vtable, nullptr,
                                              nullptr, nullptr);
    }
    // The result only needs releasing; serving goes on even if the registry name was not granted.
    GVariant *owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.a11y.atspi.Registry", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (owned)
        g_variant_unref(owned);

    loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(50, checkStop, nullptr);
    g_main_loop_run(loop);
    // Held calls get an error reply once the loop ends, so no caller is left waiting after stop().
    for (GDBusMethodInvocation *invocation : unanswered)
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "stopped");
    g_dbus_node_info_unref(info);
    g_object_unref(bus);
    return true;
}

void stop()
{
    stopping.store(true);
}

} // namespace AccessibleTree
