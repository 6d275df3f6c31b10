#pragma once
// The settings dialog: picture file through drive, folder and file lists, the divisor, the
// erase time, the automatic change and the overlay.
#include "platform/form.h"

#include <cstdint>

namespace gp {

class App;

// The warning for a picture that could not be loaded: the file and the reason below the text.
QString cannotLoadPicture(const QString& path, const QString& why);
// The reason when the picture was read but no surface could be had to show it on.
inline const QString kNoMemoryToShow = QStringLiteral("表示に必要なメモリを確保できません");

class bmp_sel final : public Form {
public:
    explicit bmp_sel(App& app);

    Label Label1; // the path of the picture being edited
    DirListBox Dir1;
    FileListBox File1;
    DriveListBox Drive1;
    CommandButton Command2; // "O K"
    CommandButton Command1; // "初期設定"
    Frame Frame1;
    OptionGroup scaleGroup;
    OptionButton Option1, Option2, Option3;
    Shape Shape1;
    Label Label2;
    HScrollBar HScroll1;
    Label Label3; // erase time
    Label Label4;
    Shape Shape2;
    CheckBox Check1;
    Label Label7;
    HScrollBar HScroll2;
    Label Label5; // auto-change interval
    Label Label6;
    Shape Shape3;
    CommandButton Command3; // "色の変更"
    CheckBox Check3;        // "フォント(大)"
    OptionGroup overlayGroup;
    OptionButton Option4, Option5, Option6;
    Timer Timer1;

    // Dialog state (16-bit, as the dialog keeps it).
    std::int16_t cur_index = 0;
    std::int16_t file_count = 0;
    std::int16_t saved_scale = 1;
    std::int16_t change_min = 10;
    std::int16_t change_count = 0;
    QString& saved_drive = Drive1.tagText;

    // The picture pipeline. Each returns false when the picture could not be loaded; the
    // message has been shown then, and the picture window is as it was before the call.
    bool p_load();
    bool temp_load();

    void FILE_GO();
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();
    void Option1_Click() { scaleClick(1); }
    void Option2_Click() { scaleClick(2); }
    void Option3_Click() { scaleClick(3); }
    void HScroll1_Change();
    void HScroll2_Change();
    void Check1_Click();
    void Timer1_Timer();
    void Command2_Click(); // "O K"
    void Command1_Click(); // "初期設定"
    void Option4_Click();
    void Option5_Click();
    void Option6_Click();
    void Command3_Click();
    void Check3_Click();

    void openForEditing(); // the control window's "設定変更"
    void commitFromMain(); // the control window's OK while the dialog is open

    // What the load handler leaves until the dialog is first needed, so that start-up does not
    // grow with the picture's folder: reading the folder lists, file_count and Check1 from
    // them, the window's frame and its place. Every handler settles it first, so none sees it
    // half done; start-up calls readInBackground once the first frame is on the screen.
    void readInBackground();
    void settle();

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void frameArrivedLate() override;

private:
    void scaleClick(int n);
    // The drive and the folder of BMP_FILE: every listing of the committed folder goes here.
    void listCommittedFolder();
    // The steps that "O K" and the control window's commit share.
    void commitEdits();
    void scaleOptionsFromScale();
    bool loadBlock(QString& why);
    void setupAfterLoad();
    void centre();
    // Loads the picture into Picture2 of the picture window and shrinks it; on failure `why`
    // says what went wrong.
    bool loadAndShrink(const QString& fixedPath, bool showMessageOnFailure,
                       QString* why = nullptr);
    App& m_app;
    bool m_driveFallback = false; // the failure path of Drive1_Change is trying a drive
    bool m_driveReached = false;
    bool m_unsettled = false;       // the load handler left work for settle()
    bool m_countFromList = false;   // file_count and Check1 wait for File1's reading
    bool m_centreWhenSettled = false;
    int m_readingsLeft = 0;         // background readings not yet in
};

} // namespace gp
