/*
 * Picks, per text, a typeface able to draw it, and runs the face searches off the message thread.
 * On a cache miss, fontFor records who is waiting and queues a Request. The Worker pops it,
 * resolves it through lookUp, pushes the Answer to finished and triggers an async update.
 * handleAsyncUpdate then caches it on the message thread and repaints or calls back each waiter.
 * Only requests and finished are shared across threads, under one mutex; opened is touched only by
 * the worker.
 */
#include "TextFaces.h"

#include "style/FileTypeface.h"

namespace
{
TextFaces* instance = nullptr; // message thread only

// Height of a capital H in a typeface's own units (ascent + descent = 1); 0 when it has none.
float capitalHeight (juce::Typeface& typeface)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions ("H", glyphs, offsets);
    juce::Path outline;
    // A missing H glyph or outline gives 0, which sizeRatio treats as unknown and answers with a
    // factor of 1.
    if (glyphs.isEmpty() || ! typeface.getOutlineForGlyph (glyphs.getFirst(), outline))
        return 0.0f;
    return outline.getBounds().getHeight();
}
} // namespace

/** Runs the lookups, one at a time, in the order they were asked for. */
class TextFaces::Worker : public juce::Thread
{
public:
    explicit Worker (TextFaces& o)
        : juce::Thread ("TextFaces")
        , owner (o)
    {
    }

    ~Worker() override
    {
        signalThreadShouldExit();
        wake.signal();
        stopThread (10000); // a lookup is bounded by fontconfig's own work
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            std::optional<Request> next;
            {
                std::lock_guard<std::mutex> guard (owner.lock);
                if (! owner.requests.empty())
                {
                    next = std::move (owner.requests.front());
                    owner.requests.pop_front();
                }
            }
            // With nothing queued the thread blocks on wake until fontFor queues a request or the
            // destructor signals. The destructor sets the exit flag before signalling, so the loop
            // test then ends the thread instead of waiting again.
            if (! next)
            {
                wake.wait (-1);
                continue;
            }

            auto answer = owner.lookUp (*next);
            {
                std::lock_guard<std::mutex> guard (owner.lock);
                owner.finished.push_back (std::move (answer));
            }
            owner.triggerAsyncUpdate();
        }
    }

    juce::WaitableEvent wake;

private:
    TextFaces& owner;
};

TextFaces::TextFaces()
    : worker (std::make_unique<Worker> (*this))
{
    worker->startThread();
}

TextFaces::~TextFaces()
{
    // Once the worker has stopped it can trigger no more updates, so cancelPendingUpdate drops the
    // last one and handleAsyncUpdate cannot run on a destroyed object.
    worker.reset(); // stops it before the queues it uses go away
    cancelPendingUpdate();
    if (instance == this)
        instance = nullptr;
}

TextFaces& TextFaces::getInstance()
{
    if (instance == nullptr)
        instance = new TextFaces(); // deleted with the other DeletedAtShutdown objects
    return *instance;
}

juce::String TextFaces::keyFor (const juce::String& family, bool bold, const juce::String& text)
{
    return family + (bold ? "\n1\n" : "\n0\n") + text;
}

juce::Font TextFaces::fontFor (const juce::Font& font, const juce::String& text,
                               juce::Component* requester, std::function<void()> onKnown)
{
    if (isPlainAscii (text))
        return font;

    const auto family = font.getTypefacePtr()->getName();
    const auto key = keyFor (family, font.isBold(), text);

    if (const auto found = answers.find (key); found != answers.end())
    {
        // A cached null means the lookup found no better face, so the specified font is returned
        // unchanged.
        if (found->second == nullptr)
            return font;
        juce::Font chosen (found->second);
        // Example: if the specified face's capital H is 0.7 units tall and the chosen face's is
        // 0.56, the height is multiplied by 1.25.
        chosen.setHeight (font.getHeight() * sizeRatio (*font.getTypefacePtr(), *found->second));
        chosen.setHorizontalScale (font.getHorizontalScale());
        chosen.setExtraKerningFactor (font.getExtraKerningFactor());
        return chosen;
    }

    // try_emplace reports whether the key was already pending, so each distinct key is queued at
    // most once however many callers ask before the answer comes.
    auto [entry, isNew] = waiting.try_emplace (key);
    if (isNew)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            requests.push_back ({ key, family, text, font.isBold() });
        }
        worker->wake.signal();
    }

    auto& waiters = entry->second;
    const bool alreadyWaiting =
        requester != nullptr
        && std::any_of (waiters.begin(), waiters.end(),
                        [requester] (const Waiter& w) { return w.component == requester; });
    // A component already waiting on this key is not added twice; a caller with neither a
    // component nor a callback only queues the lookup.
    if (! alreadyWaiting && (requester != nullptr || onKnown != nullptr))
        waiters.push_back ({ requester, std::move (onKnown) });

    return font;
}

// JUCE sizes a font by ascent + descent, which differ widely between faces (Noto CJK's span is
// about a quarter larger than DejaVu's for the same letter size). The chosen face is scaled so
// its capital letters stand as tall as the specified face's: the text keeps its size.
float TextFaces::sizeRatio (juce::Typeface& specified, juce::Typeface& chosen)
{
    const auto key = specified.getName() + "\n" + chosen.getName();
    if (const auto found = sizeRatios.find (key); found != sizeRatios.end())
        return found->second;

    const auto wanted = capitalHeight (specified), has = capitalHeight (chosen);
    const auto ratio =
        (wanted > 0.0f && has > 0.0f) ? juce::jlimit (0.5f, 2.0f, wanted / has) : 1.0f;
    sizeRatios[key] = ratio;
    return ratio;
}

bool TextFaces::isKnown (const juce::Font& font, const juce::String& text)
{
    return isPlainAscii (text)
           || answers.count (keyFor (font.getTypefacePtr()->getName(), font.isBold(), text)) > 0;
}

TextFaces::Answer TextFaces::lookUp (const Request& request)
{
    ++lookups;
    Answer answer { request.key, nullptr };

    const auto face = findFaceCovering (request.family, request.text, request.bold);
    if (! face)
        return answer;

    // Texts resolved to the same file, index and family share one opened Typeface; a face that
    // failed to open is cached as null, so it is not retried.
    const auto faceKey = face->path + "#" + juce::String (face->index) + "#" + face->family;
    auto found = opened.find (faceKey);
    if (found == opened.end())
        found = opened.emplace (faceKey, openChosenFace (*face)).first;
    answer.face = found->second; // null when it could not be opened: keep the specified face
    return answer;
}

void TextFaces::handleAsyncUpdate()
{
    std::vector<Answer> arrived;
    {
        std::lock_guard<std::mutex> guard (lock);
        arrived.swap (finished);
    }

    for (auto& answer : arrived)
    {
        if (answers.size() >= maximumCachedTexts)
            answers.clear();
        // The answer is cached before any waiter runs, so an onKnown that calls fontFor again gets
        // the chosen face instead of queueing another lookup.
        answers[answer.key] = answer.face;

        const auto entry = waiting.find (answer.key);
        if (entry == waiting.end())
            continue;
        // Waiters are moved out and the entry erased before any callback, so callbacks that call
        // fontFor cannot alter the list being walked.
        auto waiters = std::move (entry->second);
        waiting.erase (entry);

        for (auto& waiter : waiters)
        {
            if (auto* component = waiter.component.getComponent())
                component->repaint();
            if (waiter.onKnown != nullptr)
                waiter.onKnown();
        }
    }
}

//==============================================================================
juce::Font fontForLabelText (juce::Label& label, const juce::Font& specified)
{
    // The label is the requester, so it is repainted once the answer is cached, and getLabelFont
    // then finds it.
    return TextFaces::getInstance().fontFor (specified, label.getText(), &label);
}

//==============================================================================
TextEditorFaces::~TextEditorFaces()
{
    for (auto& [editor, font] : editors)
        if (editor != nullptr)
            editor->removeListener (this);
}

void TextEditorFaces::attach (juce::TextEditor& editor)
{
    // The font at attach time is kept as the specified font; each apply starts from it, never from
    // a face substituted earlier.
    editors.emplace_back (&editor, editor.getFont());
    editor.addListener (this);
    apply (editor);
}

void TextEditorFaces::textEditorTextChanged (juce::TextEditor& editor)
{
    apply (editor);
}

void TextEditorFaces::apply (juce::TextEditor& editor)
{
    const auto entry = std::find_if (editors.begin(), editors.end(),
                                     [&editor] (const auto& e) { return e.first == &editor; });
    if (entry == editors.end())
        return;

    const auto& specified = entry->second;
    juce::Component::SafePointer<juce::TextEditor> safe (&editor);
    // The callback re-runs apply once the answer is cached, which then finds it in the cache; the
    // weak owner and the SafePointer make it do nothing once either object is gone.
    std::weak_ptr<TextEditorFaces*> owner = self;
    const auto font = TextFaces::getInstance().fontFor (specified, editor.getText(), nullptr,
                                                        [owner, safe]
                                                        {
                                                            if (auto alive = owner.lock();
                                                                alive && safe != nullptr)
                                                                (*alive)->apply (*safe);
                                                        });
    // Setting the font re-lays the text out; only when it really changes.
    if (editor.getFont().getTypefaceName() != font.getTypefaceName())
    {
        editor.setFont (font);
        editor.applyFontToAllText (font);
    }
}
