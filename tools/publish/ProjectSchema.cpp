/*
 * Walks a parsed project file from its root and throws at the first element, attribute or text
 * that the rule table does not allow in that place. checkProjectSchema settles the root, then
 * checkElement checks one element's attributes and children and calls itself for each child with
 * the child's own rule. Only names and places are checked, not attribute values or missing parts.
 * The wording of the advice for a misspelt name comes from writeInstead.
 */
#include "ProjectSchema.h"

#include "NearestName.h"
#include "PublishError.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace Vantor::publish {

namespace {

// What one element may hold. Each name in children needs a rule of its own in the table, because
// ruleOf looks it up without a fallback.
struct ElementRule {
    std::string name;
    std::vector<std::string> attributes;
    std::vector<std::string> children;
    bool text; // whether it holds a text
};

const std::vector<ElementRule>& rules()
{
    // To accept a new attribute or element, add it here; the messages list the same names, so they
    // follow by themselves. The table nests project, component and name, and since name has no
    // children the recursion in checkElement ends there.
    static const std::vector<ElementRule> rules = {
        {"project", {"game", "versions"}, {"component"}, false},
        {"component", {"name", "optional", "condition", "since"}, {"name"}, false},
        {"name", {"lang"}, {}, true},
    };
    return rules;
}

const ElementRule& ruleOf(const std::string& name)
{
    // The result of the search is used without a test, so the name must be in the table. Callers
    // pass "project" or a name they have just found in some rule's children.
    return *std::find_if(rules().begin(), rules().end(), [&](const ElementRule& rule) { return rule.name == name; });
}

bool isBlank(const char* text)
{
    for (; *text != '\0'; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

// The start of a text, on one line, cut between two UTF-8 characters.
std::string excerpt(const std::string& text)
{
    // The caller has already ruled out a blank text, so there is a first visible character to
    // start from.
    const size_t start = text.find_first_not_of(" \t\r\n");
    size_t length = std::min<size_t>(20, text.size() - start);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character begins at
    // offset 19, the byte at offset 20 is such a one, so length drops to 19 and the whole
    // character is left out.
    while (start + length < text.size() && (static_cast<unsigned char>(text[start + length]) & 0xC0) == 0x80)
        --length;
    std::string shown = text.substr(start, length);
    std::replace_if(shown.begin(), shown.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    // The dots appear whenever anything follows the excerpt, even if that is only trailing white
    // space.
    return shown.size() < text.size() - start ? shown + "..." : shown;
}

void checkAttributes(const tinyxml2::XMLElement& element, const ElementRule& rule, const std::string& file)
{
    for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        // The first unknown attribute in document order ends the check, so a publisher sees one
        // mistake at a time.
        const std::string name = attribute->Name();
        if (std::find(rule.attributes.begin(), rule.attributes.end(), name) == rule.attributes.end())
            throw badInputAt(file, attribute->GetLineNum(),
                             "unknown attribute " + name + "= of <" + rule.name + ">: " +
                                 writeInstead(name, rule.attributes, "", "="));
    }
}

void checkElement(const tinyxml2::XMLElement& element, const ElementRule& rule, const std::string& file)
{
    checkAttributes(element, rule, file);
    // Where a stray text would mean something: the child that holds texts.
    const auto textHolder = std::find_if(rule.children.begin(), rule.children.end(),
                                         [](const std::string& child) { return ruleOf(child).text; });
    // Comments and other nodes that are neither element nor text match no branch below and are
    // passed over. White space between elements arrives as text too, which is why blank texts are
    // let through.
    for (const tinyxml2::XMLNode* node = element.FirstChild(); node != nullptr; node = node->NextSibling()) {
        if (const tinyxml2::XMLElement* child = node->ToElement()) {
            const std::string name = child->Name();
            // An element without allowed children needs its own wording, as writeInstead would
            // have no name to offer. For a misspelt <nmae> in a <component> the message ends in
            // "write <name>".
            if (std::find(rule.children.begin(), rule.children.end(), name) == rule.children.end())
                throw badInputAt(file, child->GetLineNum(),
                                 "unknown element <" + name + "> in <" + rule.name + ">: " +
                                     (rule.children.empty() ? "a <" + rule.name + "> holds only its text"
                                                            : writeInstead(name, rule.children, "<", ">")));
            checkElement(*child, ruleOf(name), file);
        } else if (const tinyxml2::XMLText* text = node->ToText(); text != nullptr && !rule.text &&
                                                                   !isBlank(text->Value())) {
            throw badInputAt(file, text->GetLineNum(),
                             "text \"" + excerpt(text->Value()) + "\" in <" + rule.name + "> means nothing there: " +
                                 (textHolder == rule.children.end() ? "remove it"
                                                                    : "remove it, or put it in a <" + *textHolder + ">"));
        }
    }
}

} // namespace

void checkProjectSchema(const tinyxml2::XMLDocument& document, const std::string& file)
{
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr)
        throw badInputAt(file, 1, "the root element must be <project>, and there is none");
    const std::string name = root->Name();
    if (name != "project")
        throw badInputAt(file, root->GetLineNum(), "the root element must be <project>, not <" + name + ">");
    // tinyxml2 accepts several elements at the top level, and RootElement gives only the first;
    // without this check a component placed after </project> would go unnoticed.
    if (const tinyxml2::XMLElement* second = root->NextSiblingElement())
        throw badInputAt(file, second->GetLineNum(),
                         "element <" + std::string(second->Name()) + "> follows </project>: move it inside "
                         "<project> or remove it");
    checkElement(*root, ruleOf(name), file);
}

} // namespace Vantor::publish
