#pragma once

#include "main/MainComponent.h"

/** A bare desktop window holding a MainComponent at its own size, so its GL views and timer run
    as in the application (without the application shell). [message thread] */
class MainComponentWindow : public juce::Component
{
public:
    MainComponentWindow()
    {
        addAndMakeVisible (main);
        setBounds (0, 0, main.getWidth(), main.getHeight());
        addToDesktop (0);
        setVisible (true);
    }
    ~MainComponentWindow() override { removeFromDesktop(); }
    void resized() override { main.setBounds (getLocalBounds()); }

    MainComponent main;
};
