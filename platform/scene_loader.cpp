/*
 * Builds game objects from scene JSON, in one call or in slices that alternate with the main
 * thread. Both routes reach build(), which hands the parsed document to Builder. Builder creates
 * objects parent first and expands a template in a FileContext of its own before applying the
 * instance's keys, children and overrides. References are queued while reading and resolved once a
 * document's objects exist. LoadState owns the objects until success moves them to a StagedScene,
 * so a failure can free them. SceneBuild runs this on a thread, with m_turn deciding which side
 * may proceed.
 */
#include "platform/scene_loader.h"

#include "platform/data_file.h"
#include "platform/game_object.h"
#include "platform/reflection.h"
#include "platform/world.h"

#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <unordered_map>

namespace eng {

namespace {

// Counted afresh in each document: a root is depth 0, depth 64 is accepted and 65 fails. The limit
// bounds the recursion of buildObject.
constexpr int kMaxDepth = 64;         // nesting of children
constexpr int kMaxTemplateDepth = 16; // templates inside templates
constexpr std::size_t kMaxObjects = 200000;
// Reading a file takes far longer than creating an object, so it is charged as 25 of them to keep
// slices of similar length.
constexpr int kTemplateReadCost = 25; // a template read and parsed, in objects of a slice's budget

// Turns about z first, then x, then y. The order matters: (90, 90, 0) sends +z to -y, while
// turning about y before x would send it to +x.
glm::quat eulerDegrees(glm::vec3 e) {
    const glm::quat qx = glm::angleAxis(glm::radians(e.x), glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(glm::radians(e.y), glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(glm::radians(e.z), glm::vec3(0, 0, 1));
    return qy * qx * qz;
}

// Shared by one file and the templates it instantiates.
struct LoadState {
    World& world;
    // Parents are added before their children, so destroying from the back removes children first;
    // freeBuilt and StagedScene::clear depend on this.
    std::vector<std::unique_ptr<GameObject>> owned; // creation order, which is scene order
    // Names of the templates being expanded now, outermost first, used to limit nesting and detect
    // cycles. The scene file itself is not on it.
    std::vector<std::string> fileStack;
    // Parsed templates, kept for the whole load. References into an unordered_map survive later
    // insertions, so an outer template can be walked while inner ones are added.
    std::unordered_map<std::string, Json> templateCache;
    // Sliced builds spend their budget here (one per object, more for reading a template) and
    // hand the turn back when it is used up.
    std::function<void(int cost, bool object)> spend;
};

// Thrown on the build thread of a cancelled SceneBuild; unwinds the builder.
struct BuildCancelled {};

// One namespace of "@path" references: a scene file, or one template instance.
class FileContext final : public LoadContext {
public:
    FileContext(LoadState& st, std::string file) : m_st(st), m_file(std::move(file)) {}

    // Adds the current location to the message, for example "a.json: object 'Door/Handle',
    // component Light, field 'color': ...". Empty parts are left out. It throws, so code after a
    // call can rely on the tested condition.
    [[noreturn]] void fail(const std::string& message) override {
        std::string where = m_file;
        if (!m_objectPath.empty()) where += ": object '" + m_objectPath + "'";
        if (!m_component.empty()) where += ", component " + m_component;
        if (!m_field.empty()) where += ", field '" + m_field + "'";
        throw LoadError(where + ": " + message);
    }
    // Queues the reference with its present location, because the object it names may come later
    // in the file.
    void deferObject(const std::string& ref, std::function<void(GameObject*)> assign) override {
        m_fixups.push_back(Fixup{ref, where(), std::move(assign), nullptr});
    }
    void deferComponent(const std::string& ref, std::function<void(GameObject*, const std::string&)> assign) override {
        m_fixups.push_back(Fixup{ref, where(), nullptr, std::move(assign)});
    }
    // Runs at the end of resolve(), when the references of this document have been assigned.
    void deferCheck(std::function<void()> check) override { m_checks.push_back(std::move(check)); }
    const Systems& systems() const override { return m_st.world.systems(); }
    // A linear search through the index, returning an empty string for an object that is not in
    // it. Objects enter the index once their root is complete, so a call during reading may not
    // find them.
    std::string pathOf(const Object* o) const override {
        for (auto& [p, obj] : m_index)
            if (obj == o) return p;
        return {};
    }

    // Takes in the whole subtree, so objects that came from a template can also be named by the
    // outer file, under the instance's path and with its overrides applied.
    void index(GameObject* o, const std::string& path) {
        m_index.emplace(path, o); // the first object of a path wins, as in lookups by path
        for (GameObject* c : o->transform().children())
            index(c, path + "/" + c->name());
    }

    // Runs once per document, after its roots are indexed. "@Door/Handle:Light" splits into the
    // path "Door/Handle" and the type "Light"; the type goes to component references and is
    // refused for object references.
    void resolve() {
        for (auto& f : m_fixups) {
            // Brings back the place where the reference was read, so a failure names that field
            // and not the last one parsed.
            restore(f.where);
            std::string ref = f.ref;
            if (ref.empty() || ref[0] != '@') fail("reference '" + ref + "' must start with '@'");
            ref.erase(0, 1);
            std::string type;
            if (auto colon = ref.find(':'); colon != std::string::npos) {
                type = ref.substr(colon + 1);
                ref.resize(colon);
                if (type.empty()) fail("reference '" + f.ref + "' has an empty type after ':'");
                if (!Registry::instance().find(type))
                    fail("reference '" + f.ref + "' names unknown type '" + type + "'");
            }
            auto it = m_index.find(ref);
            if (it == m_index.end()) fail("reference '" + f.ref + "' names no object of this file");
            if (f.object) {
                if (!type.empty()) fail("reference '" + f.ref + "' should name an object, not a component");
                f.object(it->second);
            } else {
                // The type may be empty here; choosing a component is then left to the callback.
                f.component(it->second, type);
            }
        }
        m_fixups.clear();
        // The checks concern the document as a whole, so no object or field location is left
        // standing for them.
        restore({});
        for (auto& c : m_checks)
            c();
        m_checks.clear();
    }

    // A copy of the three location strings, since the live ones change as reading goes on.
    struct Where {
        std::string object, component, field;
    };
    Where where() const { return {m_objectPath, m_component, m_field}; }
    void restore(const Where& w) {
        m_objectPath = w.object;
        m_component = w.component;
        m_field = w.field;
    }
    // Also clears the component and field, so an error about the object is not blamed on the
    // component read before it.
    void setObject(std::string p) {
        m_objectPath = std::move(p);
        m_component.clear();
        m_field.clear();
    }
    void setComponent(std::string c) {
        m_component = std::move(c);
        m_field.clear();
    }
    void setField(std::string f) { m_field = std::move(f); }
    const std::string& file() const { return m_file; }
    // Returns nullptr for a path that is not indexed.
    GameObject* lookup(const std::string& path) const {
        auto it = m_index.find(path);
        return it == m_index.end() ? nullptr : it->second;
    }

private:
    // One waiting reference. Exactly one of the two callbacks is set, and resolve() tells the
    // kinds apart by testing object.
    struct Fixup {
        std::string ref;
        Where where;
        std::function<void(GameObject*)> object;
        std::function<void(GameObject*, const std::string&)> component;
    };
    LoadState& m_st;
    std::string m_file;
    std::string m_objectPath, m_component, m_field;
    std::unordered_map<std::string, GameObject*> m_index;
    std::vector<Fixup> m_fixups;
    std::vector<std::function<void()>> m_checks;
};

// Recursive builder over one LoadState. The FileContext is passed along as a parameter because a
// template has its own reference namespace and error location, while the owned objects, cache and
// budget are common to the load.
class Builder {
public:
    explicit Builder(LoadState& st) : m_st(st) {}

    // Builds the roots of a document ({"objects": [...]}) in ctx.
    std::vector<GameObject*> buildDocument(const Json& doc, FileContext& ctx) {
        if (!doc.is_object()) ctx.fail("the file must hold a JSON object");
        for (auto it = doc.begin(); it != doc.end(); ++it)
            if (it.key() != "objects" && it.key() != "comment") ctx.fail("unknown top-level key '" + it.key() + "'");
        if (!doc.contains("objects") || !doc["objects"].is_array()) ctx.fail("expected \"objects\": [...]");
        std::vector<GameObject*> roots;
        for (const Json& o : doc["objects"]) {
            // The index is filled after the complete root exists, and references are resolved
            // after the last root, so roots may refer to each other in either direction.
            GameObject* g = buildObject(o, nullptr, "", ctx, 0);
            roots.push_back(g);
            ctx.index(g, g->name());
        }
        ctx.resolve();
        return roots;
    }

    // Objects a document describes, templates expanded; a template that cannot be read counts as
    // one (the build proper reports it).
    std::size_t countDocument(const Json& doc, int depth = 0) {
        std::size_t n = 0;
        if (doc.is_object() && doc.contains("objects") && doc["objects"].is_array())
            for (const Json& o : doc["objects"])
                n += countObject(o, depth);
        return n;
    }

private:
    std::size_t countObject(const Json& j, int depth) {
        // The depth limit also ends the count for a template that contains itself, which the build
        // later rejects through fileStack.
        if (!j.is_object() || depth > kMaxTemplateDepth) return 1;
        std::size_t n = 1;
        if (j.contains("template") && j["template"].is_string()) {
            // A throwaway context: its failures are swallowed, leaving n at 1. A cancellation is
            // not a LoadError and still passes through.
            FileContext scratch(m_st, "count");
            try {
                // The template's count replaces the instance's own 1, because the template root
                // becomes the instance: a template of 4 objects with 2 extra children gives 6.
                n = std::max<std::size_t>(
                    1, countDocument(templateDoc(j["template"].get<std::string>(), scratch), depth + 1));
            } catch (const LoadError&) {
            }
        }
        if (j.contains("children") && j["children"].is_array())
            for (const Json& c : j["children"])
                n += countObject(c, depth);
        return n;
    }

    GameObject* newObject(const std::string& name, FileContext& ctx) {
        if (m_st.owned.size() >= kMaxObjects) ctx.fail("too many objects");
        // Spent before the object is made, since this call may pause the build for a while or
        // throw to cancel it.
        if (m_st.spend) m_st.spend(1, true);
        auto o = std::make_unique<GameObject>(m_st.world, name);
        GameObject* raw = o.get();
        // Ownership goes to LoadState at once, so an exception thrown later cannot leak the
        // object; the raw pointer stays valid when the vector grows.
        m_st.owned.push_back(std::move(o));
        return raw;
    }

    static void attachChild(GameObject* child, GameObject* parent) {
        if (parent) child->transform().setParent(&parent->transform(), false);
    }

    // Serves plain objects, template instances and overrides. The first two check their keys
    // beforehand, so unknown keys such as "components" are passed over here; an override has no
    // earlier check and fails, also on "comment".
    void applyObjectKeys(const Json& j, GameObject* g, FileContext& ctx, bool isOverride) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& k = it.key();
            const Json& v = it.value();
            if (k == "name") {
                if (!v.is_string()) ctx.fail("\"name\" must be text");
                // Paths join names with '/', so a name holding one could never be reached.
                if (v.get<std::string>().find('/') != std::string::npos)
                    ctx.fail("name '" + v.get<std::string>() + "' may not hold '/', which paths put between names");
                g->setName(v.get<std::string>());
            } else if (k == "tag") {
                if (!v.is_string()) ctx.fail("\"tag\" must be text");
                g->setTag(v.get<std::string>());
            } else if (k == "active") {
                if (!v.is_boolean()) ctx.fail("\"active\" must be true or false");
                g->setActive(v.get<bool>());
            } else if (k == "position" || k == "rotation" || k == "scale") {
                glm::vec3 x;
                // Codec failures are reported through the context, so the field is set around the
                // read and cleared afterwards.
                ctx.setField(k);
                Codec<glm::vec3>::read(v, x, ctx);
                ctx.setField({});
                if (k == "position")
                    g->transform().setLocalPosition(x);
                else if (k == "rotation")
                    g->transform().setLocalRotation(eulerDegrees(x));
                else
                    g->transform().setLocalScale(x);
            } else if (isOverride) {
                ctx.fail("unknown override key '" + k + "'");
            }
        }
    }

    void readComponent(const Json& cj, GameObject* g, FileContext& ctx) {
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
            ctx.fail("a component needs \"type\": \"Name\"");
        const std::string type = cj["type"].get<std::string>();
        ctx.setComponent(type);
        const TypeInfo* info = Registry::instance().find(type);
        if (!info) ctx.fail("unknown component type '" + type + "'");
        auto comp = info->create();
        Component* c = comp.get();
        // Attached before its fields are read, so the readers see a component that already belongs
        // to its object; the raw pointer is used because ownership has moved to the object.
        g->attach(std::move(comp));
        setFields(cj, *c, *info, ctx, true);
    }

    // skipType is true for a component entry, where "type" chose the class, and false for
    // overrides, where "type" is looked up like another field.
    void setFields(const Json& j, Component& c, const TypeInfo& info, FileContext& ctx, bool skipType) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& k = it.key();
            if (skipType && k == "type") continue;
            ctx.setField(k);
            // Handled ahead of the type's own fields, so it works for each component type without
            // being registered there.
            if (k == "enabled") {
                if (!it.value().is_boolean()) ctx.fail("\"enabled\" must be true or false");
                c.setEnabled(it.value().get<bool>());
                continue;
            }
            const FieldInfo* f = info.findField(k);
            // State fields get a message of their own, because calling them unknown would mislead
            // someone who can see them on the type.
            if (!f && info.state.count(k))
                ctx.fail("field '" + k + "' of " + info.name + " is run-time state and read only");
            if (!f) ctx.fail("unknown field '" + k + "' of " + info.name);
            f->read(c, it.value(), ctx);
        }
        ctx.setField({});
    }

    GameObject* buildObject(const Json& j, GameObject* parent, const std::string& parentPath, FileContext& ctx,
                            int depth) {
        if (depth > kMaxDepth) ctx.fail("objects nested too deeply");
        if (!j.is_object()) ctx.fail("an object entry must be a JSON object");
        // Read leniently so that errors have a path to show; a missing or non-text name is
        // rejected further down. A template instance may leave it out and keep the root's name.
        const std::string name = j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>() : "";
        const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
        ctx.setObject(path.empty() ? "(unnamed)" : path);
        // Branches off before the key check, because an instance allows "overrides" and does not
        // allow "components".
        if (j.contains("template")) return buildInstance(j, parent, path, ctx, depth);
        for (auto it = j.begin(); it != j.end(); ++it) {
            static const char* known[] = {"name",  "tag",        "active",   "position", "rotation",
                                          "scale", "components", "children", "comment"};
            bool ok = false;
            for (const char* k : known)
                ok |= it.key() == k;
            if (!ok) ctx.fail("unknown key '" + it.key() + "'");
        }
        if (name.empty()) ctx.fail("every object needs a \"name\"");
        GameObject* g = newObject(name, ctx);
        // Linked to the parent before the keys are applied, so position, rotation and scale are
        // set as local values under that parent.
        attachChild(g, parent);
        applyObjectKeys(j, g, ctx, false);
        if (j.contains("components")) {
            if (!j["components"].is_array()) ctx.fail("\"components\" must be an array");
            for (const Json& cj : j["components"])
                readComponent(cj, g, ctx);
        }
        // Reading components left the last one in the error location; this resets it to the
        // object.
        ctx.setObject(path);
        if (j.contains("children")) {
            if (!j["children"].is_array()) ctx.fail("\"children\" must be an array");
            for (const Json& cj : j["children"])
                buildObject(cj, g, path, ctx, depth + 1);
        }
        return g;
    }

    // Returns the parsed template, from the cache where possible. The reference stays valid for
    // the rest of the load.
    const Json& templateDoc(const std::string& name, FileContext& ctx) {
        auto cached = m_st.templateCache.find(name);
        if (cached != m_st.templateCache.end()) return cached->second;
        // The allowed characters exclude '.', ':' and the backslash, so the name cannot carry an
        // extension, a drive or a parent step; the next test also refuses a leading '/'.
        for (char ch : name)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '/'))
                ctx.fail("template name '" + name + "' may hold only letters, digits, '_', '-' and '/'");
        if (name.find("..") != std::string::npos || name.empty() || name[0] == '/')
            ctx.fail("template name '" + name + "' must stay inside the templates folder");
        const auto file = m_st.world.scenes().assetDir() / "templates" / (name + ".json");
        std::string text, why;
        if (!readDataFile(file, text, &why)) ctx.fail("template '" + name + "' not found or unusable: " + why);
        Json doc = Json::parse(text, nullptr, false);
        if (doc.is_discarded()) ctx.fail("template '" + name + "' is not valid JSON");
        // Charged for a real read and not for a cache hit.
        if (m_st.spend) m_st.spend(kTemplateReadCost, false);
        return m_st.templateCache.emplace(name, std::move(doc)).first->second;
    }

    // Builds the template as a document of its own, then treats its root as the instance. Order
    // decides who wins: template values first, then the instance's keys, then its children, and
    // overrides last.
    GameObject* buildInstance(const Json& j, GameObject* parent, const std::string& path, FileContext& ctx, int depth) {
        if (!j["template"].is_string()) ctx.fail("\"template\" must be text");
        const std::string name = j["template"].get<std::string>();
        for (auto it = j.begin(); it != j.end(); ++it) {
            static const char* known[] = {"template", "name",  "tag",       "active",   "position",
                                          "rotation", "scale", "overrides", "children", "comment"};
            bool ok = false;
            for (const char* k : known)
                ok |= it.key() == k;
            if (!ok) ctx.fail("unknown key '" + it.key() + "' on a template instance");
        }
        // Sixteen templates may be open at once; opening one more inside them fails.
        if (static_cast<int>(m_st.fileStack.size()) >= kMaxTemplateDepth) ctx.fail("templates nested too deeply");
        for (const auto& f : m_st.fileStack)
            if (f == name) ctx.fail("template '" + name + "' contains itself");
        const Json& doc = templateDoc(name, ctx);
        // Pushed for the time the template is built, so the cycle test sees ancestors only: using
        // the same template twice side by side is allowed.
        m_st.fileStack.push_back(name);
        FileContext tctx(m_st, "templates/" + name + ".json");
        std::vector<GameObject*> roots;
        try {
            // The template's own references are resolved in here, against the names in its file,
            // before the instance renames or overrides anything.
            roots = buildDocument(doc, tctx);
        } catch (const LoadError& e) {
            m_st.fileStack.pop_back();
            // Wraps the inner message with the instance's location, so nested templates produce a
            // chain from the scene file down to the faulty entry.
            ctx.fail(std::string("in template: ") + e.what());
        }
        m_st.fileStack.pop_back();
        // With no root there would be nothing to return, and further roots would have no place
        // under the parent. Those already built stay in LoadState and are freed with the failed
        // load.
        if (roots.size() != 1) ctx.fail("template '" + name + "' must hold exactly one root object");
        GameObject* g = roots[0];
        attachChild(g, parent);
        applyObjectKeys(j, g, ctx, false);
        const std::string myPath = path.empty() ? g->name() : path;
        ctx.setObject(myPath);
        if (j.contains("children")) {
            if (!j["children"].is_array()) ctx.fail("\"children\" must be an array");
            for (const Json& cj : j["children"])
                buildObject(cj, g, myPath, ctx, depth + 1);
        }
        // Done after the children are added, so an override path can also reach a child that this
        // instance introduced.
        if (j.contains("overrides")) applyOverrides(j["overrides"], g, ctx, myPath);
        return g;
    }

    // "overrides": {"Child/Sub": {"active": false}, "Child/Sub:Type": {"field": value}}; "" is the root.
    void applyOverrides(const Json& ov, GameObject* root, FileContext& ctx, const std::string& rootPath) {
        if (!ov.is_object()) ctx.fail("\"overrides\" must be an object");
        for (auto it = ov.begin(); it != ov.end(); ++it) {
            std::string key = it.key();
            std::string type;
            if (auto colon = key.find(':'); colon != std::string::npos) {
                type = key.substr(colon + 1);
                key.resize(colon);
            }
            GameObject* target = root;
            std::size_t start = 0;
            // For "Child/Sub" the parts are [0,5) and [6,9), then start becomes 10 and the loop
            // ends. With "Child/" start equals the length, so one more empty part is looked up
            // instead of the trailing slash being ignored.
            while (!key.empty() && start <= key.size()) {
                std::size_t slash = key.find('/', start);
                if (slash == std::string::npos) slash = key.size();
                const std::string part = key.substr(start, slash - start);
                GameObject* next = nullptr;
                // The first child with a matching name is taken, which agrees with index() when
                // siblings share a name.
                for (GameObject* c : target->transform().children())
                    if (c->name() == part) {
                        next = c;
                        break;
                    }
                if (!next) ctx.fail("override path '" + it.key() + "' names no object of the instance");
                target = next;
                start = slash + 1;
            }
            ctx.setObject(rootPath + (key.empty() ? "" : "/" + key));
            if (!it.value().is_object()) ctx.fail("an override must be an object");
            // Without a type the value holds object keys such as "active"; with one it holds
            // fields of that component.
            if (type.empty()) {
                applyObjectKeys(it.value(), target, ctx, true);
                continue;
            }
            ctx.setComponent(type);
            Component* comp = nullptr;
            for (auto& c : target->components())
                if (typeMatches(*c, type)) {
                    comp = c.get();
                    break;
                }
            if (!comp) ctx.fail("override names component " + type + " which the object does not have");
            // Uses the type information of the component found, not a lookup of the name written
            // in the key, so the fields match the actual object.
            setFields(it.value(), *comp, *comp->typeInfo(), ctx, false);
        }
    }

    LoadState& m_st;
};

// Builds the text into objects that stay owned by `st` (so a failure frees them). `counted`
// (optional) receives the number of objects the document describes, before building.
bool build(LoadState& st, const std::string& text, const std::string& name, std::string* error,
           std::size_t* counted = nullptr) {
    // The context outlives the try block because its index and queued callbacks are used until
    // buildDocument returns.
    FileContext ctx(st, name);
    try {
        Json doc = Json::parse(text, nullptr, false);
        if (doc.is_discarded()) ctx.fail("not valid JSON");
        Builder b(st);
        // Written before the first object is created, so progress has its total from the start of
        // building.
        if (counted) *counted = b.countDocument(doc);
        b.buildDocument(doc, ctx);
    } catch (const LoadError& e) {
        if (error) *error = std::string("scene load failed: ") + e.what();
        // Some objects may exist at this point; the caller has to free them from st.
        return false;
    } catch (const std::exception& e) {
        if (error) *error = "scene load failed: " + name + ": " + e.what();
        return false;
    }
    return true;
}

// Frees built objects children first, so no object is deleted while a child still points at it.
void freeBuilt(std::vector<std::unique_ptr<GameObject>>& owned) {
    while (!owned.empty())
        owned.pop_back();
}

// The unsliced route: spend stays empty, so the build runs through without pausing. On failure
// staged is left empty.
bool run(World& world, const std::string& text, const std::string& name, StagedScene& staged, std::string* error) {
    staged.clear();
    LoadState st{world, {}, {}, {}, {}};
    if (!build(st, text, name, error)) {
        freeBuilt(st.owned);
        return false;
    }
    // Moving the vector keeps the creation order that StagedScene::clear needs.
    staged.objects = std::move(st.owned);
    return true;
}

bool readFile(const std::filesystem::path& file, std::string& text, std::string* error) {
    std::string why;
    if (readDataFile(file, text, &why)) return true;
    if (error) *error = "scene load failed: " + why;
    return false;
}

} // namespace

StagedScene::StagedScene() = default;
StagedScene::StagedScene(StagedScene&&) noexcept = default;
// Written out because the default would destroy the old objects in the vector's own order; clear()
// does it children first. The self test keeps an assignment to itself from clearing the scene.
StagedScene& StagedScene::operator=(StagedScene&& o) noexcept {
    if (this != &o) {
        clear();
        objects = std::move(o.objects);
    }
    return *this;
}
StagedScene::~StagedScene() { clear(); }

void StagedScene::clear() {
    // Children before parents, so no object is deleted while a child still points at it.
    while (!objects.empty())
        objects.pop_back();
}

// Clears staged before reading, so an unreadable file also leaves no old scene behind. The error
// pointer may be null.
bool SceneLoader::load(World& world, const std::filesystem::path& file, StagedScene& staged, std::string* error) {
    staged.clear();
    std::string text;
    return readFile(file, text, error) && run(world, text, file.string(), staged, error);
}

bool SceneLoader::loadText(World& world, const std::string& text, const std::string& name, StagedScene& staged,
                           std::string* error) {
    return run(world, text, name, staged, error);
}

SceneBuild::SceneBuild(World& world, std::filesystem::path file) : m_world(world), m_file(std::move(file)) {
#ifndef __EMSCRIPTEN__
    // Started in the constructor body, when the members work() uses are ready. The thread then
    // waits for the first step() before it reads the file.
    m_thread = std::thread([this] { work(); });
#endif
}

// Wakes a paused build with m_cancel set and waits for it to hand back the turn. By then the
// thread has freed its partial objects, so they are gone before this object and its members are
// destroyed.
SceneBuild::~SceneBuild() {
    {
        std::unique_lock lock(m_mutex);
        // Without a build thread (the browser) nothing is half built between steps.
        if (!m_finished && m_thread.joinable()) {
            m_cancel = true;
            m_turn = Turn::Build;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return m_turn == Turn::Main; });
        }
    }
    // Needed after a normal finish too: destroying a thread that is still joinable ends the
    // program.
    if (m_thread.joinable()) m_thread.join();
    m_staged.clear(); // built but never taken
}

bool SceneBuild::step(int objects) {
#ifdef __EMSCRIPTEN__
    // The browser build has no threads (a page gets them only when served cross-origin isolated),
    // so the first step builds the whole scene on this thread: the load still completes in the
    // background of the frame loop's view, only in one slice.
    if (!m_finished) {
        // Large enough that yieldPoint returns at once; there is no other thread that could hand
        // the turn back.
        m_budget = std::numeric_limits<int>::max();
        // Set beforehand so that the wait at the start of work() finds its condition met and does
        // not block.
        m_turn = Turn::Build;
        work();
    }
    return m_finished;
#endif
    std::unique_lock lock(m_mutex);
    if (m_finished) return true;
    // Replaces what was left of the last budget, including a debt from a template read. Zero or a
    // negative request counts as one.
    m_budget = std::max(1, objects);
    m_turn = Turn::Build;
    m_cv.notify_all();
    // Waiting releases the mutex and blocks the caller until the builder pauses or finishes, so
    // the two sides do not work on the world at the same time.
    m_cv.wait(lock, [&] { return m_turn == Turn::Main; });
    return m_finished;
}

float SceneBuild::progress() const {
    if (m_finished) return 1.0f;
    // The total is unknown until the file has been read and counted, so the bar stays at zero
    // until then.
    if (m_total == 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(m_built) / static_cast<float>(m_total));
}

StagedScene SceneBuild::take() {
    // An unfinished or failed build gives an empty scene. After a successful call m_staged is
    // empty, so the destructor has nothing left to free.
    if (!ok()) return {};
    return std::move(m_staged);
}

// With a budget of 10, ten objects bring it to 0 and the eleventh call pauses; that object is
// charged to the next slice. One template read takes 10 to -15, so a slice can run over by a
// single charge.
void SceneBuild::yieldPoint(int cost) {
    // Called with the turn held by this thread; the mutex is free while the builder works.
    if (m_budget > 0) {
        m_budget -= cost;
        return;
    }
    std::unique_lock lock(m_mutex);
    m_turn = Turn::Main;
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return m_turn == Turn::Build; });
    // Thrown on the build thread, so the unwinding releases the parsed documents and contexts
    // there.
    if (m_cancel) throw BuildCancelled{};
    m_budget -= cost;
}

void SceneBuild::work() {
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_turn == Turn::Build; });
    }
    std::string error;
    LoadState st{m_world, {}, {}, {}, {}};
    bool good = false;
    // A build cancelled before its first step arrives here with the flag set and skips straight to
    // finishing.
    if (!m_cancel) {
        st.spend = [&](int cost, bool object) {
            // Counts objects but not template reads, to match the total from countDocument.
            if (object) ++m_built;
            yieldPoint(cost);
        };
        try {
            std::string text;
            good = readFile(m_file, text, &error) && build(st, text, m_file.string(), &error, &m_total);
        } catch (const BuildCancelled&) {
            error = "scene load cancelled: " + m_file.string();
        }
    }
    // Done before the turn is handed back, while the other side is still waiting.
    if (!good) freeBuilt(st.owned);
    std::unique_lock lock(m_mutex);
    if (good)
        m_staged.objects = std::move(st.owned);
    else
        m_error = error.empty() ? "scene load failed: " + m_file.string() : error;
    // The result, this flag and the turn change under one lock, so the waiting side wakes to a
    // finished build with its scene or error in place.
    m_finished = true;
    m_turn = Turn::Main;
    m_cv.notify_all();
}

} // namespace eng
