/*
 * Defines the languages known to the program, each a display name paired with a lexer. Most fill
 * in a LexRules value, often starting from a shared helper such as cFamily, jsRules, slashComments
 * or configRules, and pass it through make to Lexer::generic; JSON, YAML, markup, CSS and diff use
 * lexers of their own. The VF_LANGUAGE macro wraps each definition in a function that builds it on
 * the first call and returns the same object from then on. Word lists are written as plain text
 * and split by words.
 */
#include "Syntax/Languages.h"

namespace vf::Languages {

namespace {

using SR = StringRule;

// A rule of its own, made with exactly the fields given.
StringRule rule(std::u16string open, std::u16string close, bool multiline, bool escapes,
                TokenKind kind = TokenKind::string)
{
    // The values are given in the order of StringRule's fields, so this line must follow any
    // change of that order.
    return StringRule{std::move(open), std::move(close), multiline, escapes, kind};
}

const StringRule& sqMultiline()
{
    // A shell's single-quoted string may run over several lines, and a backslash inside it is an
    // ordinary character.
    static const StringRule r = rule(u"'", u"'", true, false);
    return r;
}

const WordSet& cKeywords()
{
    // The literals join into one text before words splits it, so each line but the last needs its
    // trailing space. Without it "long" and "register" would become the single word
    // "longregister".
    static const WordSet set = words(
        u"auto break case char const continue default do double else enum extern float for goto if inline int long "
        u"register restrict return short signed sizeof static struct switch typedef union unsigned void volatile while "
        u"_Bool _Complex _Atomic _Thread_local _Noreturn _Static_assert _Alignas _Alignof bool true false NULL nullptr");
    return set;
}

// Holds only what C++ adds; users unite it with cKeywords, which already has words like bool,
// static and struct.
const WordSet& cppKeywords()
{
    static const WordSet set = words(
        u"alignas alignof and asm catch char8_t char16_t char32_t class co_await co_return co_yield concept const_cast "
        u"consteval constexpr constinit decltype delete dynamic_cast explicit export friend mutable namespace new "
        u"noexcept not operator or private protected public reinterpret_cast requires static_assert static_cast "
        u"template this thread_local throw try typeid typename using virtual wchar_t override final");
    return set;
}

const WordSet& objcKeywords()
{
    // Words that belong to the language's "@" forms are written with the sign, next to plain ones
    // such as self and nil.
    static const WordSet set = words(
        u"@interface @implementation @end @property @protocol @class @selector @synthesize @dynamic @autoreleasepool "
        u"@try @catch @finally @throw @optional @required @public @private @protected @package @import @encode "
        u"@available self super nil Nil YES NO id instancetype SEL BOOL IBOutlet IBAction nonatomic atomic strong weak "
        u"copy assign retain readonly readwrite nullable nonnull _Nullable _Nonnull __weak __strong __block __kindof");
    return set;
}

// Mixes words of several shading languages, for example uniform and varying from GLSL and kernel
// and threadgroup from Metal, because one Shader language serves them all.
const WordSet& shaderKeywords()
{
    static const WordSet set = words(
        u"uniform varying attribute in out inout layout precision highp mediump lowp discard kernel vertex fragment "
        u"device constant threadgroup shader_type render_mode instance global");
    return set;
}

const WordSet& cTypes()
{
    // Library type names only; built-in types such as int and char are among the keywords.
    static const WordSet set = words(u"size_t ssize_t ptrdiff_t intptr_t uintptr_t int8_t int16_t int32_t int64_t "
                                     u"uint8_t uint16_t uint32_t uint64_t FILE wchar_t off_t pid_t");
    return set;
}

const WordSet& shaderTypes()
{
    // Added on top of cTypes for shaders. GLSL's vec3 and the float3 of Metal and HLSL stand side
    // by side.
    static const WordSet set = words(u"vec2 vec3 vec4 ivec2 ivec3 ivec4 mat2 mat3 mat4 sampler2D samplerCube float2 "
                                     u"float3 float4 half half2 half3 half4 float2x2 float3x3 float4x4 texture2d");
    return set;
}

// The same set goes to each member of the family, C included, although C has no class or
// namespace.
const WordSet& cDeclarations()
{
    static const WordSet set = words(u"struct enum union class namespace @interface @implementation @protocol");
    return set;
}

// The C family: one rule shape, differing in keywords, types and a few flags.
Language cFamily(const char* name, WordSet keywords, WordSet types, bool objcSyntax, bool capitalized)
{
    // Both word sets arrive by value, so moving them in below leaves the shared static sets
    // untouched.
    LexRules r;
    r.lineComments = {u"//"};
    r.blockComments = {{u"/*", u"*/"}};
    r.strings = {SR::doubleQuote, SR::singleQuote};
    // Objective-C syntax adds "@" for strings like @"text"; the other prefixes mark the wide,
    // Unicode and raw literals of C and C++.
    r.stringPrefixes = objcSyntax ? WordSet{u"@", u"L", u"u8", u"u", u"U", u"R"} : WordSet{u"L", u"u8", u"u", u"U", u"R"};
    r.keywords = std::move(keywords);
    r.types = std::move(types);
    r.declarationKeywords = cDeclarations();
    r.capitalizedTypes = capitalized;
    r.functionCalls = true;
    r.allCapsMacros = true;
    // Set only for Objective-C syntax, because "@" begins nothing in plain C or C++.
    if (objcSyntax)
        r.attributePrefix = u'@';
    r.preprocessorPrefix = u'#';
    // Latin-1 is enough, as the names passed in are plain ASCII.
    return Language{QString::fromLatin1(name), Lexer::generic(std::move(r))};
}

LexRules jsRules(bool typeScript)
{
    // The JavaScript words come first and TypeScript's are added to them, so a word put in the
    // first list reaches both languages.
    LexRules r;
    r.keywords = words(u"break case catch class const continue debugger default delete do else export extends finally "
                       u"for function if import in instanceof new return super switch this throw try typeof var void "
                       u"while with yield let static async await of get set from as true false null undefined NaN "
                       u"Infinity");
    if (typeScript) {
        // united yields a new set, which has to be assigned back to take effect.
        r.keywords = r.keywords.united(words(u"interface type enum implements namespace module declare abstract "
                                             u"readonly private protected public keyof infer is asserts satisfies "
                                             u"override accessor"));
        // The types set is filled for TypeScript alone; JavaScript has no type names in its
        // syntax.
        r.types = words(u"any unknown never number string boolean symbol bigint object void");
    }
    // Shared by both languages, so interface, type, enum and namespace are listed for JavaScript
    // as well.
    r.declarationKeywords = words(u"function class interface type enum namespace const let var");
    r.lineComments = {u"//"};
    r.blockComments = {{u"/*", u"*/"}};
    // The backtick is for template literals.
    r.strings = {SR::doubleQuote, SR::singleQuote, SR::backtick};
    r.capitalizedTypes = true;
    r.functionCalls = true;
    // JavaScript names may contain a dollar sign, as in $el.
    r.identifierExtras = u"$";
    r.attributePrefix = u'@';
    return r;
}

// One rule set for two languages: Shell and Fish each copy it through make, so a change here
// reaches both.
const LexRules& shellRules()
{
    static const LexRules rules = [] {
        LexRules r;
        r.lineComments = {u"#"};
        r.strings = {SR::doubleQuote, sqMultiline(), SR::backtick};
        // In a shell a "#" starts a comment only at the start of a word; in a#b it is part of the
        // word.
        r.commentNeedsBoundary = true;
        // Command names often contain a hyphen, as in apt-get.
        r.identifierExtras = u"-";
        r.variablePrefix = u'$';
        // Joins the Bourne shell's words, such as fi and esac, with those of fish, such as begin,
        // end and not.
        r.keywords = words(u"if then else elif fi case esac for select while until do done in function time coproc "
                           u"return exit break continue local export readonly declare typeset unset shift source alias "
                           u"set eval exec trap true false echo printf cd end begin switch not and or");
        r.declarationKeywords = words(u"function");
        return r;
    }();
    return rules;
}

// The common shape of the languages with "//" and "/*" comments.
LexRules slashComments(std::vector<StringRule> strings)
{
    // Gives a starting point that callers go on to change. Assigning lineComments afterwards
    // replaces the "//" entry rather than adding to it.
    LexRules r;
    r.lineComments = {u"//"};
    r.blockComments = {{u"/*", u"*/"}};
    r.strings = std::move(strings);
    return r;
}

// The key-value files: comments only at a boundary, sections and keys.
LexRules configRules(std::vector<std::u16string> comments, std::u16string assignment)
{
    // Sets no strings, so the format keeps what LexRules starts with unless the caller assigns its
    // own, as TOML does.
    LexRules r;
    r.lineComments = std::move(comments);
    r.commentNeedsBoundary = true;
    r.sectionHeaders = true;
    // Keys in these files often hold hyphens and dots, as in "user.name".
    r.identifierExtras = u"-.";
    // Can hold more than one character: the properties format passes "=:", because either sign may
    // separate its keys from their values.
    r.keyAssignment = std::move(assignment);
    // A caller that assigns keywords of its own loses these two and has to list them again.
    r.keywords = WordSet{u"true", u"false"};
    return r;
}

// Takes the rules by value, so a shared set such as shellRules is copied, while a local one can be
// moved in.
Language make(const char* name, LexRules rules)
{
    return Language{QString::fromUtf8(name), Lexer::generic(std::move(rules))};
}

} // namespace

// Splits at spaces and line feeds only. Each word is copied, so the text need not outlive the
// call.
WordSet words(std::u16string_view text)
{
    std::vector<std::u16string> list;
    std::size_t start = 0;
    // Runs one step past the last character so that a final word with no space after it is stored
    // too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u' ' || text[i] == u'\n') {
            // Skips the empty piece between two separators. For "if  else" the first space stores
            // "if", the second finds i equal to start and stores nothing, and the end stores
            // "else".
            if (i > start)
                list.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return WordSet(std::move(list));
}

// The definition is variadic because commas inside a lambda's braces would otherwise split it into
// several macro arguments. The function-local static is built once, even with several threads
// calling, and does not depend on the order in which source files are initialised. Its address
// never changes, and the detection tables rely on that when they store pointers.
#define VF_LANGUAGE(fn, ...)                                                                                           \
    const Language& fn()                                                                                               \
    {                                                                                                                  \
        static const Language language = __VA_ARGS__;                                                                  \
        return language;                                                                                               \
    }

// C alone in this family passes false for capitalised types. C Header takes the Objective-C words
// and syntax as well, since a ".h" file doesn't tell which of the languages it belongs to.
VF_LANGUAGE(c, cFamily("C", cKeywords(), cTypes(), false, false))
VF_LANGUAGE(cHeader, cFamily("C Header", cKeywords().united(objcKeywords()), cTypes(), true, true))
VF_LANGUAGE(cpp, cFamily("C++", cKeywords().united(cppKeywords()), cTypes(), false, true))
VF_LANGUAGE(objc, cFamily("Objective-C", cKeywords().united(objcKeywords()), cTypes(), true, true))
VF_LANGUAGE(objcpp,
            cFamily("Objective-C++", cKeywords().united(cppKeywords()).united(objcKeywords()), cTypes(), true, true))
VF_LANGUAGE(shader, cFamily("Shader", cKeywords().united(cppKeywords()).united(shaderKeywords()),
                            cTypes().united(shaderTypes()), false, true))

VF_LANGUAGE(swift, [] {
    // A triple quote begins with a single one, so in the string lists here the longer delimiter
    // stands ahead of the shorter; keep that order when adding one.
    LexRules r = slashComments({SR::tripleDouble, SR::doubleQuote});
    // Includes words that Swift reserves only in certain places, such as get, set, left and none.
    r.keywords = words(u"associatedtype class deinit enum extension fileprivate func import init inout internal let open "
                       u"operator private precedencegroup protocol public rethrows static struct subscript typealias var "
                       u"break case catch continue default defer do else fallthrough for guard if in repeat return throw "
                       u"switch where while as Any false is nil self Self super throws true try async await actor macro "
                       u"some any consume borrowing consuming convenience dynamic didSet final get indirect lazy mutating "
                       u"nonmutating optional override required set unowned weak willSet package nonisolated isolated "
                       u"each infix prefix postfix left right none");
    r.declarationKeywords = words(u"class struct enum protocol extension func typealias actor associatedtype macro let "
                                  u"var case");
    // Swift lets block comments nest, so the first closing mark need not end the outer comment.
    r.nestedComments = true;
    r.capitalizedTypes = true;
    r.functionCalls = true;
    // Swift has type names written wholly in capitals, such as URL and UUID. The C family sets
    // allCapsMacros for such names instead.
    r.allCapsTypes = true;
    // Forms such as #selector and #available stand in the middle of a line, unlike the directives
    // of C.
    r.preprocessorAnywhere = true;
    r.attributePrefix = u'@';
    r.preprocessorPrefix = u'#';
    return make("Swift", std::move(r));
}())

VF_LANGUAGE(rust, [] {
    // The single quote is left out on purpose of the list: in Rust it also begins a lifetime such
    // as 'a, which has no closing quote.
    LexRules r = slashComments({SR::doubleQuote});
    // Covers raw, byte and C strings; "r#" is for the raw form that puts a hash before the quote.
    r.stringPrefixes = WordSet{u"r", u"b", u"br", u"r#", u"c"};
    r.keywords = words(u"as async await break const continue crate dyn else enum extern false fn for if impl in let loop "
                       u"match mod move mut pub ref return self Self static struct super trait true type union unsafe "
                       u"use where while yield");
    // Primitive types start in lower case, so they have to be named one by one next to the setting
    // for capitalised types.
    r.types = words(u"i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64 bool char str");
    r.declarationKeywords = words(u"fn struct enum trait type mod union let const static");
    // Block comments nest in Rust.
    r.nestedComments = true;
    r.capitalizedTypes = true;
    r.functionCalls = true;
    // Rust is the only language here that turns this on.
    r.rustSyntax = true;
    return make("Rust", std::move(r));
}())

VF_LANGUAGE(javaScript, make("JavaScript", jsRules(false)))
VF_LANGUAGE(typeScript, make("TypeScript", jsRules(true)))

VF_LANGUAGE(python, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // Both triple forms come before the single quotes they begin with.
    r.strings = {SR::tripleDouble, SR::tripleSingle, SR::doubleQuote, SR::singleQuote};
    // Two-letter prefixes are listed in both orders, since Python accepts rb as well as br.
    r.stringPrefixes = WordSet{u"f", u"r", u"b", u"u", u"rb", u"br", u"fr", u"rf"};
    // self and cls are names by convention, not reserved words, but are listed with the keywords.
    // match and case are reserved only where a match statement is possible.
    r.keywords = words(u"False None True and as assert async await break class continue def del elif else except "
                       u"finally for from global if import in is lambda nonlocal not or pass raise return try while "
                       u"with yield match case self cls");
    r.types = words(u"int float str bool list dict set tuple bytes object complex frozenset bytearray type");
    r.declarationKeywords = words(u"def class");
    r.capitalizedTypes = true;
    r.functionCalls = true;
    // The sign that begins a decorator.
    r.attributePrefix = u'@';
    return make("Python", std::move(r));
}())

VF_LANGUAGE(go, [] {
    // The backtick rule is Go's raw string, which may span lines and gives the backslash no
    // special meaning.
    LexRules r = slashComments({SR::doubleQuote, SR::singleQuote, rule(u"`", u"`", true, false)});
    r.keywords = words(u"break case chan const continue default defer else fallthrough for func go goto if import "
                       u"interface map package range return select struct switch type var nil true false iota");
    // Predeclared names rather than keywords, kept apart so that they count as types.
    r.types = words(u"bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune string uint "
                    u"uint8 uint16 uint32 uint64 uintptr any comparable");
    r.declarationKeywords = words(u"func type var const");
    // capitalizedTypes is not set: in Go a capital first letter marks an exported name, which may
    // as well be a function.
    r.functionCalls = true;
    return make("Go", std::move(r));
}())

VF_LANGUAGE(csharp, [] {
    LexRules r = slashComments({SR::tripleDouble, SR::doubleQuote, SR::singleQuote});
    // Verbatim and interpolated strings can be combined with the two signs in either order.
    r.stringPrefixes = WordSet{u"@", u"$", u"$@", u"@$"};
    // The later part of the list, from add on, is mostly contextual words that may also be
    // ordinary names in other places.
    r.keywords = words(u"abstract as base bool break byte case catch char checked class const continue decimal default "
                       u"delegate do double else enum event explicit extern false finally fixed float for foreach goto "
                       u"if implicit in int interface internal is lock long namespace new null object operator out "
                       u"override params private protected public readonly ref return sbyte sealed short sizeof "
                       u"stackalloc static string struct switch this throw true try typeof uint ulong unchecked unsafe "
                       u"ushort using virtual void volatile while add and alias async await by descending dynamic "
                       u"equals from get global group init into join let nameof not or orderby partial record remove "
                       u"select set value var when where with yield required scoped file");
    r.declarationKeywords = words(u"class struct interface enum record namespace");
    r.capitalizedTypes = true;
    r.functionCalls = true;
    // Serves lines such as #region and #if. No attribute prefix is set, since C# writes attributes
    // in square brackets.
    r.preprocessorPrefix = u'#';
    return make("C#", std::move(r));
}())

VF_LANGUAGE(java, [] {
    // The triple quote is for text blocks. nestedComments stays unset because a Java block comment
    // ends at the first closing mark.
    LexRules r = slashComments({SR::tripleDouble, SR::doubleQuote, SR::singleQuote});
    // Also has contextual words such as var, record, yield and sealed, which Java still allows as
    // names in some places.
    r.keywords = words(u"abstract assert boolean break byte case catch char class const continue default do double "
                       u"else enum extends final finally float for goto if implements import instanceof int interface "
                       u"long native new package private protected public return short static strictfp super switch "
                       u"synchronized this throw throws transient try void volatile while true false null var record "
                       u"yield sealed permits module exports");
    r.declarationKeywords = words(u"class interface enum record");
    r.capitalizedTypes = true;
    r.functionCalls = true;
    // The sign that begins an annotation.
    r.attributePrefix = u'@';
    return make("Java", std::move(r));
}())

VF_LANGUAGE(kotlin, [] {
    LexRules r = slashComments({SR::tripleDouble, SR::doubleQuote, SR::singleQuote});
    // Goes beyond the reserved words to soft keywords and modifiers such as by, data and inline,
    // and to it, the implicit parameter of a lambda.
    r.keywords = words(u"as break class continue do else false for fun if in interface is null object package return "
                       u"super this throw true try typealias typeof val var when while by catch constructor delegate "
                       u"dynamic field file finally get import init param property receiver set setparam where actual "
                       u"abstract annotation companion const crossinline data enum expect external final infix inline "
                       u"inner internal lateinit noinline open operator out override private protected public reified "
                       u"sealed suspend tailrec vararg value it");
    r.declarationKeywords = words(u"class interface object fun val var typealias");
    // Unlike Java, Kotlin lets block comments nest.
    r.nestedComments = true;
    r.capitalizedTypes = true;
    r.functionCalls = true;
    r.attributePrefix = u'@';
    return make("Kotlin", std::move(r));
}())

VF_LANGUAGE(scala, [] {
    LexRules r = slashComments({SR::tripleDouble, SR::doubleQuote, SR::singleQuote});
    // The standard string interpolators, as in s"...", f"..." and raw"...".
    r.stringPrefixes = WordSet{u"s", u"f", u"raw"};
    // Words of both the brace style and the indented style of Scala are listed, among them given,
    // using, then and end.
    r.keywords = words(u"abstract case catch class def do else extends false final finally for forSome if implicit "
                       u"import lazy match new null object override package private protected return sealed super this "
                       u"throw trait try true type val var while with yield given using enum export then end extension "
                       u"derives opaque inline transparent");
    r.declarationKeywords = words(u"class object trait def val var type enum");
    r.nestedComments = true;
    r.capitalizedTypes = true;
    r.functionCalls = true;
    r.attributePrefix = u'@';
    return make("Scala", std::move(r));
}())

VF_LANGUAGE(groovy, [] {
    // Gradle reuses the lexer made from these rules under its own name. It gets it by calling
    // groovy(), so it works whichever of the two is asked for first.
    LexRules r = slashComments({SR::tripleDouble, SR::tripleSingle, SR::doubleQuote, SR::singleQuote});
    r.keywords = words(u"abstract as assert boolean break byte case catch char class const continue def default do "
                       u"double else enum extends false final finally float for goto if implements import in instanceof "
                       u"int interface long native new null package private protected public return short static super "
                       u"switch this throw throws trait true try void while var");
    r.declarationKeywords = words(u"def class interface enum trait");
    r.capitalizedTypes = true;
    r.functionCalls = true;
    r.attributePrefix = u'@';
    return make("Groovy", std::move(r));
}())

VF_LANGUAGE(gradle, Language{QStringLiteral("Gradle"), groovy().lexer})

VF_LANGUAGE(dart, [] {
    LexRules r = slashComments({SR::tripleDouble, SR::tripleSingle, SR::doubleQuote, SR::singleQuote});
    // Marks raw strings, in which a backslash is an ordinary character.
    r.stringPrefixes = WordSet{u"r"};
    r.keywords = words(u"abstract as assert async await base break case catch class const continue covariant default "
                       u"deferred do dynamic else enum export extends extension external factory false final finally "
                       u"for Function get hide if implements import in interface is late library mixin new null of on "
                       u"operator part required rethrow return sealed set show static super switch sync this throw "
                       u"true try typedef var void when while with yield");
    // Capitalised names such as String and List are given here in addition to the setting for
    // capitalised types below.
    r.types = words(u"int double num String bool List Map Set Object Never Iterable");
    r.declarationKeywords = words(u"class enum mixin extension typedef");
    r.nestedComments = true;
    r.capitalizedTypes = true;
    r.functionCalls = true;
    r.attributePrefix = u'@';
    return make("Dart", std::move(r));
}())

VF_LANGUAGE(ruby, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // Ruby's block comment is bounded by words that begin with an equals sign, not by punctuation
    // pairs.
    r.blockComments = {{u"=begin", u"=end"}};
    r.strings = {SR::doubleQuote, SR::singleQuote, SR::backtick};
    // Also lists methods that read like keywords, such as require, attr_reader and raise.
    r.keywords = words(u"BEGIN END alias and begin break case class def defined? do else elsif end ensure false for if "
                       u"in module next nil not or redo rescue retry return self super then true undef unless until "
                       u"when while yield __method__ __FILE__ __LINE__ __dir__ require require_relative include extend "
                       u"attr_accessor attr_reader attr_writer private protected public raise lambda proc loop");
    r.declarationKeywords = words(u"def class module");
    r.commentNeedsBoundary = true;
    r.capitalizedTypes = true;
    r.symbols = true;
    // Ruby method names may end in these signs, as in empty? and save!, and the keyword defined?
    // has one too.
    r.identifierExtras = u"?!";
    // In Ruby this sign begins an instance variable.
    r.attributePrefix = u'@';
    r.variablePrefix = u'$';
    return make("Ruby", std::move(r));
}())

VF_LANGUAGE(php, [] {
    LexRules r = slashComments({SR::doubleQuote, SR::singleQuote, SR::backtick});
    // Replaces the list set by slashComments, which is why "//" is given again beside the "#" that
    // PHP also allows.
    r.lineComments = {u"//", u"#"};
    r.keywords = words(u"abstract and array as break callable case catch class clone const continue declare default do "
                       u"echo else elseif empty enddeclare endfor endforeach endif endswitch endwhile enum eval exit "
                       u"extends final finally fn for foreach function global goto if implements include include_once "
                       u"instanceof insteadof interface isset list match namespace new or print private protected "
                       u"public readonly require require_once return static switch throw trait try unset use var while "
                       u"xor yield true false null self parent mixed void never");
    r.declarationKeywords = words(u"function class interface trait enum");
    r.capitalizedTypes = true;
    r.functionCalls = true;
    // Each PHP variable name begins with this sign.
    r.variablePrefix = u'$';
    return make("PHP", std::move(r));
}())

VF_LANGUAGE(shell, make("Shell", shellRules()))
VF_LANGUAGE(fish, make("Fish", shellRules()))

VF_LANGUAGE(powershell, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // The opening mark contains the "#" of the line comment, but begins one character before it.
    r.blockComments = {{u"<#", u"#>"}};
    r.keywords = words(u"begin break catch class continue data define do dynamicparam else elseif end enum exit filter "
                       u"finally for foreach from function hidden if in param process return static switch throw trap "
                       u"try until using var while workflow");
    r.declarationKeywords = words(u"function class filter");
    // The words above are in lower case, as they are in the other case-insensitive languages here;
    // keep new ones the same.
    r.caseInsensitive = true;
    // Command names are a verb and a noun joined by a hyphen, as in Get-ChildItem.
    r.identifierExtras = u"-";
    r.variablePrefix = u'$';
    return make("PowerShell", std::move(r));
}())

VF_LANGUAGE(sql, [] {
    LexRules r;
    // "--" is standard SQL, and "#" is the extra form that MySQL accepts.
    r.lineComments = {u"--", u"#"};
    r.blockComments = {{u"/*", u"*/"}};
    // Only single quotes hold string values here. Double quotes and backticks enclose table and
    // column names, so their tokens get the key kind instead of the string kind.
    r.strings = {SR::singleQuote, rule(u"\"", u"\"", false, false, TokenKind::key),
                 rule(u"`", u"`", false, false, TokenKind::key)};
    r.keywords = words(u"select from where insert into values update set delete create table drop alter add column "
                       u"index view as and or not null is in between like join inner left right outer full cross on "
                       u"group by order having limit offset union all distinct case when then else end exists primary "
                       u"key foreign references unique default check constraint database schema if begin commit "
                       u"rollback transaction grant revoke with returning desc asc true false trigger procedure "
                       u"function return returns declare cast coalesce count sum avg min max replace truncate natural "
                       u"using over partition window fetch next rows only temporary temp materialized sequence ilike "
                       u"intersect except");
    // Type names of several database systems together, for example jsonb from PostgreSQL and
    // tinyint from MySQL.
    r.types = words(u"int integer smallint bigint tinyint decimal numeric real float double precision char varchar "
                    u"text nchar nvarchar date time timestamp datetime interval boolean bool blob clob binary "
                    u"varbinary json jsonb uuid serial bigserial money");
    r.commentNeedsBoundary = true;
    // SQL keywords are written in either case, so SELECT has to match the lower-case entry.
    r.caseInsensitive = true;
    r.functionCalls = true;
    return make("SQL", std::move(r));
}())

VF_LANGUAGE(lua, [] {
    LexRules r;
    r.lineComments = {u"--"};
    // Both openings begin with the "--" of the line comment. Each pair has its own closing mark,
    // so "]]" does not end a comment opened with two equals signs.
    r.blockComments = {{u"--[[", u"]]"}, {u"--[==[", u"]==]"}};
    // Lua's long string spans lines and knows no escapes, hence a rule of its own.
    r.strings = {rule(u"[[", u"]]", true, false), SR::doubleQuote, SR::singleQuote};
    r.keywords = words(u"and break do else elseif end false for function goto if in local nil not or repeat return "
                       u"then true until while self");
    r.declarationKeywords = words(u"function local");
    r.functionCalls = true;
    return make("Lua", std::move(r));
}())

VF_LANGUAGE(gdscript, [] {
    LexRules r;
    r.lineComments = {u"#"};
    r.strings = {SR::tripleDouble, SR::doubleQuote, SR::singleQuote};
    // "&" makes a StringName and "^" a NodePath out of the string that follows.
    r.stringPrefixes = WordSet{u"&", u"^", u"r"};
    // onready, export and tool are listed as bare words, apart from their forms with the "@" sign.
    r.keywords = words(u"if elif else for while match break continue pass return class class_name extends is in as "
                       u"self signal func static const enum var breakpoint preload await yield assert void true false "
                       u"null not and or onready export tool super get set when");
    r.types = words(u"int float bool");
    r.declarationKeywords = words(u"func class_name class signal var const enum");
    r.capitalizedTypes = true;
    r.functionCalls = true;
    r.attributePrefix = u'@';
    // In GDScript the dollar sign begins a node path, not a variable.
    r.variablePrefix = u'$';
    return make("GDScript", std::move(r));
}())

VF_LANGUAGE(elixir, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // The triple quote is for heredocs, which Elixir uses mainly for documentation.
    r.strings = {SR::tripleDouble, SR::doubleQuote, SR::singleQuote};
    r.keywords = words(u"def defp defmodule defmacro defmacrop defstruct defprotocol defimpl defguard defdelegate do "
                       u"end fn if else unless case cond with for try catch rescue after raise receive quote unquote "
                       u"import require alias use true false nil when and or not in");
    r.declarationKeywords = words(u"def defp defmodule defmacro");
    r.capitalizedTypes = true;
    // Elixir's atoms are written with a colon, as in :ok.
    r.symbols = true;
    r.identifierExtras = u"?!";
    // The sign begins a module attribute such as @doc.
    r.attributePrefix = u'@';
    return make("Elixir", std::move(r));
}())

VF_LANGUAGE(haskell, [] {
    LexRules r;
    r.lineComments = {u"--"};
    r.blockComments = {{u"{-", u"-}"}};
    // The single quote is not a string delimiter here, because Haskell also uses it inside names;
    // see identifierExtras below.
    r.strings = {SR::doubleQuote};
    r.keywords = words(u"case class data default deriving do else foreign if import in infix infixl infixr instance "
                       u"let module newtype of then type where qualified as hiding forall family");
    // Haskell's block comments nest.
    r.nestedComments = true;
    r.capitalizedTypes = true;
    // Allows names like foldl' and x'.
    r.identifierExtras = u"'";
    return make("Haskell", std::move(r));
}())

VF_LANGUAGE(lisp, [] {
    LexRules r;
    r.lineComments = {u";"};
    // In Lisp a single quote stands before a quoted form and has no partner, so it is not listed.
    r.strings = {SR::doubleQuote};
    // Gathers the defining words of several dialects: defn and ns are Clojure's, defun and defvar
    // are from Common Lisp and Emacs Lisp.
    r.keywords = words(u"def defn defn- defmacro defun defvar defparameter let let* fn lambda if do loop recur cond when "
                       u"unless ns require import quote");
    r.declarationKeywords = words(u"def defn defn- defmacro defun defvar");
    r.symbols = true;
    // Lisp names may contain most punctuation, as in string->list. The keywords let* and defn-
    // depend on two of these characters.
    r.identifierExtras = u"-?!*<>=/+.";
    return make("Lisp", std::move(r));
}())

VF_LANGUAGE(r, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // R is case-sensitive, so TRUE, FALSE and NULL stand in the form the language uses.
    r.keywords = words(u"if else repeat while function for in next break TRUE FALSE NULL Inf NaN NA NA_integer_ "
                       u"NA_real_ return");
    r.functionCalls = true;
    // A dot is an ordinary character in R names, as in data.frame.
    r.identifierExtras = u".";
    return make("R", std::move(r));
}())

VF_LANGUAGE(perl, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // Includes the operators written as words: eq, ne, lt and the like compare strings.
    r.keywords = words(u"my our local sub package use require no if elsif else unless while until for foreach do last "
                       u"next redo return and or not eq ne lt gt le ge");
    r.declarationKeywords = words(u"sub package");
    // In Perl "$#list" is the last index of an array, so a "#" inside a word must not begin a
    // comment.
    r.commentNeedsBoundary = true;
    r.variablePrefix = u'$';
    return make("Perl", std::move(r));
}())

VF_LANGUAGE(zig, [] {
    LexRules r;
    // Zig has no block comments, which is why this does not start from slashComments.
    r.lineComments = {u"//"};
    r.keywords = words(u"addrspace align allowzero and anyframe anytype asm async await break callconv catch comptime "
                       u"const continue defer else enum errdefer error export extern fn for if inline noalias "
                       u"nosuspend or orelse packed pub resume return struct suspend switch test threadlocal try union "
                       u"unreachable usingnamespace var volatile while true false null undefined");
    r.types = words(u"i8 i16 i32 i64 i128 u8 u16 u32 u64 u128 isize usize f16 f32 f64 bool void anyerror");
    r.declarationKeywords = words(u"fn const var");
    r.capitalizedTypes = true;
    r.functionCalls = true;
    // Zig's built-in functions begin with this sign, as in @import.
    r.attributePrefix = u'@';
    return make("Zig", std::move(r));
}())

VF_LANGUAGE(julia, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // Both marks contain the "#" that also begins a line comment.
    r.blockComments = {{u"#=", u"=#"}};
    // No single quote: in Julia it is the transpose operator as well as the mark of a character.
    r.strings = {SR::tripleDouble, SR::doubleQuote};
    r.keywords = words(u"baremodule begin break catch const continue do else elseif end export false finally for "
                       u"function global if import let local macro module quote return struct true try using while "
                       u"abstract mutable primitive type");
    r.declarationKeywords = words(u"function struct module macro");
    r.capitalizedTypes = true;
    r.functionCalls = true;
    // In Julia the sign calls a macro, as in @time.
    r.attributePrefix = u'@';
    return make("Julia", std::move(r));
}())

VF_LANGUAGE(protobuf, [] {
    LexRules r = slashComments({SR::doubleQuote, SR::singleQuote});
    r.keywords = words(u"syntax package import option message enum service rpc returns stream repeated optional "
                       u"required oneof map reserved extend extensions to max true false public weak edition");
    // The scalar field types, all in lower case; message and enum types are left to the setting
    // for capitalised names.
    r.types = words(u"double float int32 int64 uint32 uint64 sint32 sint64 fixed32 fixed64 sfixed32 sfixed64 bool "
                    u"string bytes");
    r.declarationKeywords = words(u"message enum service rpc");
    r.capitalizedTypes = true;
    return make("Protocol Buffers", std::move(r));
}())

VF_LANGUAGE(graphql, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // The triple quote is for block strings, which GraphQL uses for descriptions.
    r.strings = {SR::tripleDouble, SR::doubleQuote};
    r.keywords = words(u"query mutation subscription fragment on type interface union enum input scalar schema extend "
                       u"implements directive repeatable true false null");
    r.declarationKeywords = words(u"query mutation subscription fragment type interface union enum input scalar");
    r.capitalizedTypes = true;
    // Begins a directive such as @include, while the dollar sign below begins a variable.
    r.attributePrefix = u'@';
    r.variablePrefix = u'$';
    return make("GraphQL", std::move(r));
}())

VF_LANGUAGE(hcl, [] {
    LexRules r = slashComments({SR::doubleQuote});
    // Puts "#" beside "//" by replacing the list from slashComments; the block comment set there
    // stays.
    r.lineComments = {u"#", u"//"};
    r.keywords = words(u"resource data variable output locals module provider terraform for in if true false null "
                       u"dynamic each");
    r.functionCalls = true;
    // Names in HCL may contain hyphens.
    r.identifierExtras = u"-";
    r.keyAssignment = u"=";
    return make("HCL", std::move(r));
}())

VF_LANGUAGE(cmake, [] {
    LexRules r;
    r.lineComments = {u"#"};
    r.strings = {SR::doubleQuote};
    // Only flow control is listed; other commands, such as set, are written like calls and fall to
    // functionCalls.
    r.keywords = words(u"if elseif else endif foreach endforeach while endwhile function endfunction macro endmacro "
                       u"return");
    // CMake's command names ignore case, so IF and if are the same.
    r.caseInsensitive = true;
    r.functionCalls = true;
    r.variablePrefix = u'$';
    return make("CMake", std::move(r));
}())

VF_LANGUAGE(makefile, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // "-include" is a word with a hyphen in front, so the hyphen must be among the identifier
    // extras below.
    r.keywords = words(u"include -include sinclude ifeq ifneq ifdef ifndef else endif define endef export unexport "
                       u"override vpath");
    r.commentNeedsBoundary = true;
    // For references in parentheses, as in $(CC).
    r.variableParens = true;
    // Lets file names and pattern rules such as src/%.o hold together.
    r.identifierExtras = u"-./%";
    r.variablePrefix = u'$';
    // The equals sign is for variables and the colon for targets.
    r.keyAssignment = u"=:";
    return make("Makefile", std::move(r));
}())

VF_LANGUAGE(dockerfile, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // The one keyword used in the middle of a line, as in FROM image AS build.
    r.keywords = WordSet{u"as"};
    // Instructions are kept out of the ordinary keywords: words such as run, copy and user are
    // common in shell commands and count only at the start of a line.
    r.lineStartKeywords = words(u"from run cmd label maintainer expose env add copy entrypoint volume user workdir arg "
                                u"onbuild stopsignal healthcheck shell");
    r.commentNeedsBoundary = true;
    r.caseInsensitive = true;
    r.variablePrefix = u'$';
    return make("Dockerfile", std::move(r));
}())

VF_LANGUAGE(json, Language{QStringLiteral("JSON"), Lexer::json()})
VF_LANGUAGE(jsonLines, Language{QStringLiteral("JSON Lines"), Lexer::json()})
VF_LANGUAGE(yaml, Language{QStringLiteral("YAML"), Lexer::yaml()})

VF_LANGUAGE(toml, [] {
    // Starts with sections, keys and true and false from configRules, then gives TOML its four
    // kinds of string.
    LexRules r = configRules({u"#"}, u"=");
    // The triple single quote is TOML's multi-line literal string, where a backslash is plain
    // text.
    std::vector<StringRule> strings{SR::tripleDouble, rule(u"'''", u"'''", true, false)};
    // The single forms are added after the triple ones, keeping the longer delimiters first.
    strings.insert(strings.end(), {SR::doubleQuote, SR::singleQuote});
    r.strings = std::move(strings);
    return make("TOML", std::move(r));
}())

VF_LANGUAGE(ini, make("INI", configRules({u"#", u";"}, u"=")))
VF_LANGUAGE(properties, make("Properties", configRules({u"#", u"!"}, u"=:")))

VF_LANGUAGE(dotenv, [] {
    LexRules r = configRules({u"#"}, u"=");
    // This assignment drops the set from configRules, so true and false are united in again beside
    // export.
    r.keywords = WordSet{u"export"}.united(WordSet{u"true", u"false"});
    // Goes with the dollar prefix below for references to other variables in a value.
    r.variableParens = true;
    r.variablePrefix = u'$';
    return make("Environment", std::move(r));
}())

VF_LANGUAGE(xcconfig, [] {
    // This format comments with "//", not with the "#" or ";" of the other configuration files.
    LexRules r = configRules({u"//"}, u"=");
    // Build settings are referred to as $(NAME).
    r.variableParens = true;
    r.variablePrefix = u'$';
    return make("Xcode Config", std::move(r));
}())

VF_LANGUAGE(godotResource, [] {
    LexRules r = configRules({u";"}, u"=");
    // Values in these files are often written like constructor calls, for example Vector2(0, 1).
    r.functionCalls = true;
    return make("Godot Resource", std::move(r));
}())

VF_LANGUAGE(ignoreList, [] {
    LexRules r;
    r.lineComments = {u"#"};
    // Clears the strings explicitly instead of leaving the default, since a quote in a list of
    // patterns opens nothing.
    r.strings = {};
    return make("Ignore List", std::move(r));
}())

VF_LANGUAGE(pbxproj, [] {
    LexRules r = slashComments({SR::doubleQuote});
    // Keeps file names such as Main.swift in one piece.
    r.identifierExtras = u".";
    // Entries are written as a key, an equals sign and a value, but without the sections that
    // configRules would bring.
    r.keyAssignment = u"=";
    return make("Xcode Project", std::move(r));
}())

VF_LANGUAGE(stringsFile, make("Strings", slashComments({SR::doubleQuote})))
VF_LANGUAGE(html, Language{QStringLiteral("HTML"), Lexer::markup()})
VF_LANGUAGE(xml, Language{QStringLiteral("XML"), Lexer::markup()})
VF_LANGUAGE(plist, Language{QStringLiteral("Property List"), Lexer::markup()})
VF_LANGUAGE(css, Language{QStringLiteral("CSS"), Lexer::css(false)})
VF_LANGUAGE(scss, Language{QStringLiteral("SCSS"), Lexer::css(true)})
VF_LANGUAGE(less, Language{QStringLiteral("Less"), Lexer::css(true)})
VF_LANGUAGE(diff, Language{QStringLiteral("Diff"), Lexer::diff()})

#undef VF_LANGUAGE

const LexRules& yamlValueRules()
{
    // Gives out the bare rules, not a finished Language, so the caller makes the lexer itself. The
    // static is built on the first call, and the reference stays valid afterwards.
    static const LexRules rules = [] {
        LexRules r;
        r.lineComments = {u"#"};
        // In YAML's single-quoted strings a backslash is plain text, so the quote gets a rule
        // without escapes.
        r.strings = {SR::doubleQuote, rule(u"'", u"'", false, false)};
        // In YAML a "#" opens a comment only after whitespace, so a value like a#b stays whole.
        r.commentNeedsBoundary = true;
        r.identifierExtras = u"-./";
        // The different spellings are listed one by one because caseInsensitive is not set here.
        // The tilde is YAML's short form of null.
        r.keywords = words(u"true false null yes no on off True False Null TRUE FALSE NULL Yes No ~");
        return r;
    }();
    return rules;
}

} // namespace vf::Languages
