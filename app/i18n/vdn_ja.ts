<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>VDNCheckTool</name>
    <message>
        <source>These files or folders do not exist:
%1</source>
        <translation>次のファイルまたはフォルダーは存在しません:
%1</translation>
    </message>
    <message>
        <source>The help document was not found in:
%1</source>
        <translation>ヘルプ文書が見つかりません:
%1</translation>
    </message>
    <message>
        <source>No viewer could be started for the help document:
%1</source>
        <translation>ヘルプ文書を表示するビューアーを起動できませんでした:
%1</translation>
    </message>
    <message>
        <source>About</source>
        <translation>について</translation>
    </message>
    <message>
        <source>Are you sure you want to stop checking?</source>
        <translation>評価を中止しますか？</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>File</source>
        <translation>ファイル</translation>
    </message>
    <message>
        <source>Finding Files</source>
        <translation>ファイル検索中</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>開く</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>レポート出力</translation>
    </message>
    <message>
        <source>Searching %1</source>
        <translation>%1 を検索中</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>判定条件設定</translation>
    </message>
    <message>
        <source>Start check</source>
        <translation>評価実行</translation>
    </message>
    <message>
        <source>Stop Checking?</source>
        <translation>評価中止</translation>
    </message>
    <message>
        <source>Stop check</source>
        <translation>評価中止</translation>
    </message>
    <message>
        <source>Version Information</source>
        <translation>バージョン情報</translation>
    </message>
    <message>
        <source>QORVA/TESK Veridane</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VDNTabPanel</name>
    <message>
        <source>File Check</source>
        <translation>評価</translation>
    </message>
    <message>
        <source>History</source>
        <translation>履歴</translation>
    </message>
</context>
<context>
    <name>VDNMXFFileCheck</name>
    <message>
        <source>4K-Server</source>
        <translation>4K-サーバー</translation>
    </message>
    <message>
        <source>4K-Deck</source>
        <translation>4K-デッキ</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>ファイル追加</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>評価実行</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>Format: %1</source>
        <translation>フォーマット: %1</translation>
    </message>
    <message>
        <source>Frame Rate: %1</source>
        <translation>フレームレート: %1</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>レポート</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>評価中止</translation>
    </message>
    <message>
        <source>none</source>
        <translation>要設定</translation>
    </message>
</context>
<context>
    <name>VDNSettingsDialog</name>
    <message>
        <source>Server (RJX-6100/6200)</source>
        <translation>サーバー (RJX-6100/6200)</translation>
    </message>
    <message>
        <source>Deck (QHN-7300, audio 8ch)</source>
        <translation>デッキ (QHN-7300、音声 8ch)</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>フォーマット</translation>
    </message>
    <message>
        <source>Frame Rate</source>
        <translation>フレームレート</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>決定</translation>
    </message>
</context>
<context>
    <name>VDNMessageDialog</name>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>VDNProgressDialog</name>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>VDNCheckListTableView</name>
    <message numerus="yes">
        <source> (%n messages)</source>
        <translation>
            <numerusform> (%n メッセージ)</numerusform>
        </translation>
    </message>
    <message>
        <source>Check Date</source>
        <translation>評価日時</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>ファイル名</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>メッセージ</translation>
    </message>
    <message>
        <source>Modified Date</source>
        <translation>更新日時</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>場所</translation>
    </message>
    <message>
        <source>Progress: </source>
        <translation>進捗:</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>サイズ</translation>
    </message>
</context>
<context>
    <name>VDNDetailsPanel</name>
    <message>
        <source>Details</source>
        <translation>詳細</translation>
    </message>
</context>
<context>
    <name>VDNMXFCheckLog</name>
    <message>
        <source>Choose the search end date</source>
        <translation>検索終了日を選択してください</translation>
    </message>
    <message>
        <source>Choose the search start date</source>
        <translation>検索開始日を選択してください</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>Invalid date range</source>
        <translation>無効な期間</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>レポート</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>検索</translation>
    </message>
    <message>
        <source>Start date must be before end date!</source>
        <translation>開始日は終了日より前にしてください！</translation>
    </message>
</context>
<context>
    <name>DatePicker</name>
    <message>
        <source>Invalid date</source>
        <translation>無効な日付</translation>
    </message>
    <message>
        <source>Please enter a date in format %1</source>
        <translation>%1 の形式で日付を入力してください</translation>
    </message>
</context>
<context>
    <name>VDNReportDialog</name>
    <message>
        <source>The check result (.pdf) has been saved to:
%1</source>
        <translation>評価結果 (.pdf) を保存しました:
%1</translation>
    </message>
    <message>
        <source>No viewer could be started to show it.</source>
        <translation>表示するビューアーを起動できませんでした。</translation>
    </message>
    <message>
        <source>Saving report</source>
        <translation>レポート保存</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Check result (.pdf) and detailed reports (.txt) have been saved to:
%1</source>
        <translation>評価結果 (.pdf) と詳細レポート (.txt) を保存しました:
%1</translation>
    </message>
    <message>
        <source>Error saving report</source>
        <translation>レポート保存エラー</translation>
    </message>
    <message>
        <source>Error saving report file, please try again</source>
        <translation>レポートファイルを保存できませんでした。もう一度お試しください</translation>
    </message>
    <message>
        <source>From</source>
        <translation>自署</translation>
    </message>
    <message>
        <source>Include detailed reports</source>
        <translation>詳細レポートを含める</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>前文</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>番号</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>決定</translation>
    </message>
    <message>
        <source>Please enter report destination</source>
        <translation>レポートの保存先を入力してください</translation>
    </message>
    <message>
        <source>Report files(*.pdf)</source>
        <translation>レポートファイル(*.pdf)</translation>
    </message>
    <message>
        <source>Report files(*.zip)</source>
        <translation>レポートファイル(*.zip)</translation>
    </message>
    <message>
        <source>Saving detailed report</source>
        <translation>詳細レポートの保存</translation>
    </message>
    <message>
        <source>To</source>
        <translation>宛先</translation>
    </message>
    <message>
        <source>undefined</source>
        <translation>未定義</translation>
    </message>
</context>
<context>
    <name>ReportGenerator</name>
    <message>
        <source>Aborted</source>
        <translation>解析不能</translation>
    </message>
    <message>
        <source>Comments</source>
        <translation>コメント</translation>
    </message>
    <message>
        <source>File</source>
        <translation>ファイル</translation>
    </message>
    <message>
        <source>MXF file evaluation report</source>
        <translation> MXF ファイル 評価レポート </translation>
    </message>
    <message>
        <source>Number</source>
        <translation>番号</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Refused</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>結果</translation>
    </message>
    <message>
        <source>Velk QORVA/TESK Veridane</source>
        <translation>ヴェルク QORVA/TESK ヴェリダン</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>Reason: </source>
        <translation>理由: </translation>
    </message>
    <message>
        <source>Result: %1</source>
        <translation>結果: %1</translation>
    </message>
</context>
<context>
    <name>VDNFileDialog</name>
    <message>
        <source>Please choose MXF files to be checked</source>
        <translation>評価する MXF ファイルを選択してください</translation>
    </message>
    <message>
        <source>MXF files (*.mxf)</source>
        <translation>MXF ファイル (*.mxf)</translation>
    </message>
</context>
<context>
    <name>VDNApplication</name>
    <message>
        <source>Usage: VeridaneGUI [FILE|FOLDER ...]
Checks MXF files against the QORVA and TESK recording formats in a desktop window.
Each FILE is added to the File Check list; each FOLDER is searched for MXF files.
A second start hands its files and folders to the window already open.
A FILE whose name begins with &quot;-&quot; follows &quot;--&quot;.

  -h, --help   print this text and exit
</source>
        <translation>使い方: VeridaneGUI [ファイル|フォルダー ...]
MXF ファイルが QORVA と TESK の収録フォーマットに合うかをデスクトップウィンドウで評価します。
ファイルはそれぞれファイル評価の一覧に追加され、フォルダーは MXF ファイルを探して検索されます。
2 回目の起動は、そのファイルとフォルダーをすでに開いているウィンドウに渡します。
名前が「-」で始まるファイルは「--」の後に指定します。

  -h, --help   この説明を表示して終了します
</translation>
    </message>
    <message>
        <source>VeridaneGUI: unknown option: %1
</source>
        <translation>VeridaneGUI: 不明なオプションです: %1
</translation>
    </message>
</context>
<context>
    <name>VeridaneValidator</name>
    <message>
        <source>The file no longer exists</source>
        <translation>ファイルがもう存在しません</translation>
    </message>
    <message>
        <source>The file no longer exists: %1</source>
        <translation>ファイルがもう存在しません: %1</translation>
    </message>
</context>
</TS>
