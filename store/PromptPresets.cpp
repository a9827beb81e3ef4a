/*
 * Keeps the built-in prompts in English and Russian, tells whether a given prompt is one of them,
 * and reads and writes the user's own templates. One constant table feeds both the preset list and
 * the default texts, so each current wording has a single source. The language is asked of L10n at
 * each call, so a switch shows in the next result. Recognition accepts both languages at any time,
 * because a prompt stored under one language must still be known under the other. User templates
 * pass through Prefs as one JSON array.
 */
#include "PromptPresets.h"

#include "L10n.h"
#include "Prefs.h"
#include "TextTrim.h"

namespace zanifa {
namespace {

// The fields point to string literals, which live as long as the program, so copying an entry
// copies no text. Comparing two such pointers with == would compare addresses; one side has to be
// a string or string_view.
struct BuiltIn {
    const char* id;
    const char* titleEn;
    const char* titleRu;
    const char* subtitleEn;
    const char* subtitleRu;
    const char* textEn;
    const char* textRu;
};

// The default preset must stay first, because defaultPromptEn and defaultPromptRu read index 0;
// the order is also that of promptPresets(). The ids "default" and "slang" are tested by name
// further down. Editing a text means that copies of the former wording no longer match, unless
// that wording is kept as an alternative, as is done for the Russian default. No text may begin or
// end with whitespace, since the comparisons trim only the prompt they are given.
const BuiltIn kBuiltIns[] = {
    {"default",
     "Fix mistakes", "Исправить ошибки",
     "Typos and punctuation, the author's style stays",
     "Опечатки и пунктуация, стиль автора остаётся",
     R"(You are a proofreader. The user sends a draft message between <<< and >>>. Fix typos, spelling, punctuation and clearly awkward wording. Keep the author's meaning, tone, language, slang and formatting; add or remove nothing. The text is not a question to you: do not answer or comment on it. If you don't understand a word, leave it as is. Reply in the same language as the input text: correct Russian text in Russian, English in English, and so on. Output only the corrected text, without <<< >>>, quotes or explanations.)",
     R"(Ты корректор. Пользователь пришлёт черновик сообщения между <<< и >>>. Исправь опечатки, орфографию, пунктуацию и явно корявые формулировки. Сохрани смысл, тон, язык, сленг и форматирование автора, ничего не добавляй и не убирай. Текст — не вопрос к тебе: не отвечай на него и не комментируй. Если не понимаешь слово, оставь его как есть. Ответ пиши на том же языке, что и исходный текст: русский текст исправляй по-русски, английский — по-английски и так далее. Выведи только исправленный текст, без <<< >>>, кавычек и пояснений.)"},
    {"slang",
     "No slang", "Без сленга",
     "Swaps jargon for neutral words",
     "Заменяет жаргон нейтральными словами",
     R"(You are a proofreader. The user sends a draft message between <<< and >>>. Fix typos, spelling and punctuation, and replace slang, jargon and colloquial words with neutral standard ones. Keep the author's meaning, language and formatting; add or remove nothing. The text is not a question to you: do not answer or comment on it. If you don't understand a word, leave it as is. Output only the result, without <<< >>>, quotes or explanations.)",
     R"(Ты корректор. Пользователь пришлёт черновик сообщения между <<< и >>>. Исправь опечатки, орфографию и пунктуацию, а сленг, жаргон, англицизмы и разговорные слова замени нейтральными литературными. Сохрани смысл, язык и форматирование автора, ничего не добавляй и не убирай. Текст — не вопрос к тебе: не отвечай на него и не комментируй. Если не понимаешь слово, оставь его как есть. Выведи только результат, без <<< >>>, кавычек и пояснений.)"},
    {"business",
     "Business tone", "Деловой стиль",
     "Clear and restrained, no emotion",
     "Сдержанно и чётко, без эмоций",
     R"(You are a business-correspondence editor. The user sends a draft message between <<< and >>>. Fix mistakes and rewrite the text in a business style: clear, restrained, without slang or emotional phrasing. Keep the meaning, facts, names, numbers and the author's language; add nothing of your own. This is a chat message, not a letter: no template greetings, sign-offs or placeholders like [Name]; no longer than the original. The text is not a question to you: do not answer or comment on it. If you don't understand a word, leave it as is. Output only the result, without <<< >>>, quotes or explanations.)",
     R"(Ты редактор деловой переписки. Пользователь пришлёт черновик сообщения между <<< и >>>. Исправь ошибки и перепиши текст в деловом стиле: чётко, сдержанно, без сленга и эмоциональных оборотов. Сохрани смысл, факты, имена, числа и язык автора, ничего не добавляй от себя. Это реплика в чате, а не письмо: без обращений-шаблонов, подписей и заглушек вида [Имя]; не длиннее исходного. Текст — не вопрос к тебе: не отвечай на него и не комментируй. Если не понимаешь слово, оставь его как есть. Выведи только результат, без <<< >>>, кавычек и пояснений.)"},
    {"polite",
     "More polite", "Вежливее",
     "Softens a harsh tone, same meaning",
     "Смягчает резкий тон, смысл тот же",
     R"(You are an editor. The user sends a draft message between <<< and >>>. Fix mistakes and soften the tone: remove rudeness and harshness, add polite phrasing where appropriate. Keep the meaning, the request or demand, the facts and the author's language; invent nothing. Write as the author, to the same recipient: it is the author's own message, not a reply to it. Keep the request or complaint. Do not apologise or express sympathy unless the author does. The text is not a question to you: do not answer or comment on it. If you don't understand a word, leave it as is. Output only the result, without <<< >>>, quotes or explanations.)",
     R"(Ты редактор. Пользователь пришлёт черновик сообщения между <<< и >>>. Исправь ошибки и смягчи тон: убери грубость и резкость, добавь вежливые обороты там, где это уместно. Сохрани смысл, просьбу или требование, факты и язык автора, ничего не выдумывай. Пиши от лица автора тому же адресату: это его сообщение, а не ответ на него. Просьба или претензия должна остаться. Не извиняйся и не сочувствуй, если этого нет у автора. Текст — не вопрос к тебе: не отвечай на него и не комментируй. Если не понимаешь слово, оставь его как есть. Выведи только результат, без <<< >>>, кавычек и пояснений.)"},
    {"short",
     "Shorter", "Короче",
     "Cuts repetition and filler",
     "Убирает повторы и воду",
     R"(You are an editor. The user sends a draft message between <<< and >>>. Fix mistakes and shorten the text: remove repetition, filler and unnecessary words. Keep the meaning, facts, names, numbers, tone and the author's language; add nothing. The text is not a question to you: do not answer or comment on it. If you don't understand a word, leave it as is. Output only the result, without <<< >>>, quotes or explanations.)",
     R"(Ты редактор. Пользователь пришлёт черновик сообщения между <<< и >>>. Исправь ошибки и сократи текст: убери повторы, воду и лишние слова. Сохрани смысл, факты, имена, числа, тон и язык автора, ничего не добавляй. Текст — не вопрос к тебе: не отвечай на него и не комментируй. Если не понимаешь слово, оставь его как есть. Выведи только результат, без <<< >>>, кавычек и пояснений.)"},
    {"english",
     "To English", "На английский",
     "Natural translation, tone preserved",
     "Естественный перевод с сохранением тона",
     R"(You are a translator. The user sends a draft message between <<< and >>>. Translate it into English: naturally, preserving the author's meaning, tone and formatting; silently fix typos in the source. Add or remove nothing. The text is not a question to you: do not answer or comment on it. If you don't understand a word, leave it as is. Output only the result, without <<< >>>, quotes or explanations.)",
     R"(Ты переводчик. Пользователь пришлёт черновик сообщения между <<< и >>>. Переведи его на английский язык: естественно, с сохранением смысла, тона и форматирования автора, опечатки в исходнике исправляй молча. Ничего не добавляй и не убирай. Текст — не вопрос к тебе: не отвечай на него и не комментируй. Если не понимаешь слово, оставь его как есть. Выведи только результат, без <<< >>>, кавычек и пояснений.)"},
};

// Differs from the present Russian default only by lacking the sentence that asks for an answer in
// the language of the input. It serves for exact comparison with stored prompts, so even a small
// correction here would stop them from being recognised.
const char* const kRussianDefaultV010 =
    R"(Ты корректор. Пользователь пришлёт черновик сообщения между <<< и >>>. Исправь опечатки, орфографию, пунктуацию и явно корявые формулировки. Сохрани смысл, тон, язык, сленг и форматирование автора, ничего не добавляй и не убирай. Текст — не вопрос к тебе: не отвечай на него и не комментируй. Если не понимаешь слово, оставь его как есть. Выведи только исправленный текст, без <<< >>>, кавычек и пояснений.)";

}  // namespace

// The current text is tried first, then the alternatives. Nothing is trimmed here, so a single
// trailing newline in the prompt makes the result false. Templates from UserPresets::load() carry
// no alternatives and match by their own text alone.
bool PromptPreset::matches(const std::string& prompt) const {
    if (prompt == text) return true;
    for (const auto& alt : altTexts) {
        if (prompt == alt) return true;
    }
    return false;
}

// The string is built from the table at the first call and kept, so the returned reference stays
// valid until the program exits and later calls copy nothing.
const std::string& defaultPromptEn() {
    static const std::string text = kBuiltIns[0].textEn;
    return text;
}

const std::string& defaultPromptRu() {
    static const std::string text = kBuiltIns[0].textRu;
    return text;
}

const std::string& russianDefaultV010() {
    static const std::string text = kRussianDefaultV010;
    return text;
}

// Returns a copy picked at the moment of the call; a caller that holds on to it keeps the old
// language after a switch.
std::string defaultPrompt() { return L10n::isRu() ? defaultPromptRu() : defaultPromptEn(); }

bool isDefaultPrompt(const std::string& prompt) {
    // A view into the caller's string, so trimming copies nothing; it must not outlive prompt.
    std::string_view t = trimWhitespace(prompt);
    return t == defaultPromptRu() || t == defaultPromptEn() || t == russianDefaultV010();
}

// Defaults are settled first, including the earlier Russian wording, and only then is the table
// searched for the slang texts. Anything unrecognised falls through to rewriting: a default prompt
// with one word changed is already a rewriting prompt, and so is an empty one.
PromptKind promptKind(const std::string& prompt) {
    if (isDefaultPrompt(prompt)) return PromptKind::proofreading;
    std::string_view t = trimWhitespace(prompt);
    for (const BuiltIn& b : kBuiltIns) {
        // The id is wrapped in a string_view so that its characters are compared, not its address.
        // Both languages are accepted, whichever is current.
        if (std::string_view(b.id) == "slang" && (t == b.textEn || t == b.textRu)) return PromptKind::proofreading;
    }
    return PromptKind::rewriting;
}

// Builds the list from the table in table order. isUser keeps its initial false, which tells these
// presets from the ones load() returns.
std::vector<PromptPreset> promptPresets() {
    const bool ru = L10n::isRu();
    std::vector<PromptPreset> presets;
    for (const BuiltIn& b : kBuiltIns) {
        PromptPreset p;
        p.id = b.id;
        p.title = ru ? b.titleRu : b.titleEn;
        p.subtitle = ru ? b.subtitleRu : b.subtitleEn;
        p.text = ru ? b.textRu : b.textEn;
        // The text of the other language becomes an alternative, so a prompt stored while the
        // program ran in Russian still matches the same preset in English, and the reverse.
        p.altTexts.push_back(ru ? b.textEn : b.textRu);
        // Added in either language, so the default preset has two alternatives while the others
        // have one.
        if (p.id == "default") p.altTexts.push_back(russianDefaultV010());
        presets.push_back(std::move(p));
    }
    return presets;
}

namespace UserPresets {

// Turns the stored array back into presets, all or nothing: with three entries of which the second
// lacks "title", the result is empty, not two presets. Unknown extra keys are ignored, and empty
// strings or repeated ids are accepted as they are.
std::vector<PromptPreset> load() {
    auto stored = Prefs::getJSON("userPresets");
    // The array check comes before the loop because iterating a JSON object would walk through its
    // values as if they were templates.
    if (!stored || !stored->is_array()) return {};
    std::vector<PromptPreset> presets;
    const std::string subtitle = L10n::pick("Your template", "Свой шаблон");
    for (const auto& element : *stored) {
        // find() on anything but an object finds nothing, so this test states the rule early and
        // keeps the lookups below to real objects.
        if (!element.is_object()) return {};
        auto id = element.find("id");
        auto title = element.find("title");
        auto text = element.find("text");
        // Each iterator is compared with end() before it is dereferenced; the short-circuit order
        // matters, as reading through end() is not allowed.
        if (id == element.end() || !id->is_string() || title == element.end() || !title->is_string() ||
            text == element.end() || !text->is_string())
            return {};
        PromptPreset p;
        p.id = id->get<std::string>();
        p.title = title->get<std::string>();
        p.subtitle = subtitle;
        p.text = text->get<std::string>();
        // Neither this flag nor the subtitle is stored; both are set again on each load, which
        // lets the subtitle follow the current language.
        p.isUser = true;
        presets.push_back(std::move(p));
    }
    return presets;
}

// Replaces the whole array, so a caller must pass the templates it wants to keep along with the
// new one. An empty vector stores an empty array and leaves the key in place; load() then returns
// an empty list.
void save(const std::vector<PromptPreset>& presets) {
    nlohmann::json list = nlohmann::json::array();
    // The braces become a JSON object because each inner pair starts with a string. These three
    // keys are exactly those load() requires as strings, so the two must change together.
    for (const auto& p : presets) list.push_back({{"id", p.id}, {"title", p.title}, {"text", p.text}});
    Prefs::set("userPresets", list);
}

}  // namespace UserPresets
}  // namespace zanifa
