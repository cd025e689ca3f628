// Our stand-in for the platform's dialog class: a dialog realised from a template in res/, with
// its child controls, data exchange, a message map for commands and private messages, and a
// modal run through the front end's backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/DialogTextTarget.h"
#include "res/DialogTemplate.h"
#include "ui/CWnd.h"

namespace kivra {

class CDataExchange;
class DialogBackend;

class CDialog : public DialogTextTarget {
  public:
    CDialog(int templateId, DialogBackend& backend, CDialog* parent = nullptr);
    ~CDialog() override;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Realises the dialog, runs OnInitDialog and the modal loop; returns the EndDialog result
    // (-1 when the template does not exist). The controls stay readable afterwards.
    int DoModal();
    // Realises the dialog and runs OnInitDialog without a modal loop: the dialog stays open
    // until EndDialog, and its posted messages are delivered by the backend's pump.
    bool Create();
    void EndDialog(int result);
    bool IsOpen() const { return open_; }
    int Result() const { return result_; }

    CWnd* GetDlgItem(int id) const;
    const std::vector<std::unique_ptr<CWnd>>& Controls() const { return controls_; }
    const DialogTemplate* Template() const { return template_; }
    int TemplateId() const { return templateId_; }
    DialogBackend& Backend() const { return backend_; }
    CDialog* Parent() const { return parent_; }

    // The control that has the keyboard focus (0: none).
    void GotoDlgCtrl(int controlId) { focusId_ = controlId; }
    int FocusId() const { return focusId_; }

    void SetWindowText(std::u16string_view title);
    const std::u16string& GetWindowText() const { return title_; }

    // DialogTextTarget
    bool SetControlText(int controlId, std::u16string_view text) override;

    // Data exchange: true moves the controls into the fields, false the fields into the
    // controls. False when a validation failed.
    bool UpdateData(bool saveAndValidate = true);

    // Messages. PostMessage queues through the backend (any thread); Dispatch runs the handler
    // now, on the calling thread, which must be the dialog's.
    void PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    intptr_t Dispatch(unsigned message, uintptr_t wParam, intptr_t lParam);

    // What the user does; false when the control is missing, hidden or disabled.
    // A click toggles an automatic check box, checks an automatic radio button (unchecking the
    // rest of its group) and then sends the command.
    bool Click(int controlId);
    bool PressEnter();   // the default push button's command
    bool PressEscape();  // IDCANCEL
    // Command `id` as the framework routes it: the message map, else OnOK / OnCancel.
    void OnCommand(int id);

    // Called by a control whose state changed.
    void ControlChanged(CWnd& control);

    // The ids of a radio group: the button `firstId` and the automatic radio buttons after it in
    // template order, up to the next control that starts a group or is no radio button.
    std::vector<int> RadioGroup(int firstId) const;

  protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange& dx);
    virtual void OnOK();
    virtual void OnCancel();

    // Message map entries; a later entry for the same command or message wins.
    void MapCommand(int controlId, std::function<void()> handler);
    void MapMessage(unsigned message, std::function<intptr_t(uintptr_t, intptr_t)> handler);

  private:
    struct CommandEntry {
        int id;
        std::function<void()> handler;
    };
    struct MessageEntry {
        unsigned message;
        std::function<intptr_t(uintptr_t, intptr_t)> handler;
    };

    bool Realise();

    const int templateId_;
    DialogBackend& backend_;
    CDialog* const parent_;
    const DialogTemplate* template_ = nullptr;
    std::vector<std::unique_ptr<CWnd>> controls_;
    std::u16string title_;
    std::vector<CommandEntry> commands_;
    std::vector<MessageEntry> messages_;
    int focusId_ = 0;
    bool realised_ = false;
    bool open_ = false;
    int result_ = 0;
};

}  // namespace kivra
