#pragma once

#include "style/FaceCoverage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

/** Chooses, per text, a face that can draw it.

    JUCE 7 on Linux draws a text with one face and no fallback, so characters the face lacks
    (Chinese, Japanese or Korean in the default sans-serif face) come out as boxes. For each text
    this asks fontconfig which installed face covers its characters and keeps the specified face
    wherever it covers them. Answers are cached per (face, text); lookups run on a worker thread,
    never on the message thread: until the answer is known the text is drawn in the specified
    face, and the component that asked is repainted once it arrives. Plain-ASCII texts never need
    a lookup.

    [message thread] for everything public; the worker only runs fontconfig and opens faces. */
class TextFaces : private juce::DeletedAtShutdown, private juce::AsyncUpdater
{
public:
    ~TextFaces() override;

    /** The single instance (created on first use, deleted at JUCE shutdown). */
    static TextFaces& getInstance();

    /** `font`, or `font` set in another face when its own face does not draw every character of
        `text` and an installed face draws more of them. Returns at once: an unknown text is
        queued for a lookup and answered with `font` until then; `requester` (may be null) is
        then repainted, and `onKnown` (may be empty) called, once the answer is cached. */
    juce::Font fontFor (const juce::Font& font, const juce::String& text,
                        juce::Component* requester, std::function<void()> onKnown = {});

    /** True when the answer for (`font`'s face, `text`) is cached. For tests. */
    bool isKnown (const juce::Font& font, const juce::String& text);

    /** Number of lookups made so far (each distinct face and text once). For tests. */
    int lookupCount() const { return lookups.load(); }

    /** Cached answers beyond this are all dropped at once; texts still shown ask again. */
    static constexpr size_t maximumCachedTexts = 512;

private:
    TextFaces();

    struct Request
    {
        juce::String key, family, text;
        bool bold = false;
    };
    struct Answer
    {
        juce::String key;
        juce::Typeface::Ptr face; // null: keep the specified face
    };
    struct Waiter
    {
        juce::Component::SafePointer<juce::Component> component;
        std::function<void()> onKnown;
    };

    class Worker;

    static juce::String keyFor (const juce::String& family, bool bold, const juce::String& text);
    float sizeRatio (juce::Typeface& specified, juce::Typeface& chosen);
    void handleAsyncUpdate() override;
    Answer lookUp (const Request&); // [worker]

    // Message thread only.
    std::unordered_map<juce::String, juce::Typeface::Ptr> answers;
    std::map<juce::String, std::vector<Waiter>> waiting;
    std::map<juce::String, float> sizeRatios; // "specified\nchosen" -> height factor

    // Shared with the worker, under `lock`.
    std::mutex lock;
    std::deque<Request> requests;
    std::vector<Answer> finished;

    // Worker only: faces opened so far, by "path#index#family".
    std::map<juce::String, juce::Typeface::Ptr> opened;

    std::atomic<int> lookups { 0 };
    std::unique_ptr<Worker> worker;
};

/** A font for `label`'s current text: what look-and-feels return from getLabelFont, so that every
    label they draw gets a face for its text. [message thread] */
juce::Font fontForLabelText (juce::Label& label, const juce::Font& specified);

/** Keeps the font of text editors in a face that draws their text: applied when attached and
    after every change of the text. Detaches itself from the editors when destroyed, so declare it
    after them. [message thread] */
class TextEditorFaces : private juce::TextEditor::Listener
{
public:
    ~TextEditorFaces() override;

    /** `editor`'s current font becomes the specified font of its texts. */
    void attach (juce::TextEditor& editor);

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void apply (juce::TextEditor&);

    std::vector<std::pair<juce::Component::SafePointer<juce::TextEditor>, juce::Font>> editors;

    // Answers that arrive after this object is gone must not reach it.
    std::shared_ptr<TextEditorFaces*> self = std::make_shared<TextEditorFaces*> (this);
};
