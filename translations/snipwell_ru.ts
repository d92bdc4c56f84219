<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>app</name>
    <message>
        <source>Snipwell cannot tell whether it runs already: %1, so that folder is not used. Remove it, or start Snipwell in a desktop session.</source>
        <translation>Snipwell не может узнать, запущен ли он уже: %1, поэтому эта папка не используется. Удалите её или запустите Snipwell в сеансе рабочего стола.</translation>
    </message>
</context>
<context>
    <name>app::AccountsDialog</name>
    <message>
        <source>Accounts</source>
        <translation>Учётные записи</translation>
    </message>
    <message>
        <source>&amp;Add…</source>
        <translation>&amp;Добавить…</translation>
    </message>
    <message>
        <source>Re&amp;name…</source>
        <translation>&amp;Переименовать…</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Удалить</translation>
    </message>
    <message>
        <source>Make &amp;default</source>
        <translation>По &amp;умолчанию</translation>
    </message>
    <message>
        <source>Used where no account is chosen and no rule applies</source>
        <translation>Используется, когда учётная запись не выбрана и правило не подходит</translation>
    </message>
    <message>
        <source>&amp;Key…</source>
        <translation>&amp;Ключ…</translation>
    </message>
    <message>
        <source>Enter the account&apos;s API key again</source>
        <translation>Ввести API-ключ учётной записи заново</translation>
    </message>
    <message>
        <source>Rules</source>
        <translation>Правила</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Хост</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Учётная запись</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Домен</translation>
    </message>
    <message>
        <source>Rule&apos;s host</source>
        <translation>Хост правила</translation>
    </message>
    <message>
        <source>*.example.org</source>
        <translation>*.example.org</translation>
    </message>
    <message>
        <source>Rule&apos;s account</source>
        <translation>Учётная запись правила</translation>
    </message>
    <message>
        <source>Rule&apos;s domain</source>
        <translation>Домен правила</translation>
    </message>
    <message>
        <source>domain (optional)</source>
        <translation>домен (необязательно)</translation>
    </message>
    <message>
        <source>Add r&amp;ule</source>
        <translation>Добавить &amp;правило</translation>
    </message>
    <message>
        <source>Remove rul&amp;e</source>
        <translation>Удалить п&amp;равило</translation>
    </message>
    <message>
        <source>Test link</source>
        <translation>Проверочная ссылка</translation>
    </message>
    <message>
        <source>A long link, to see which account it goes to</source>
        <translation>Длинная ссылка — чтобы увидеть, какой учётной записи она достанется</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Rules: links of a host go to an account</source>
        <translation>Правила: ссылки хоста идут в учётную запись</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message>
        <source>New name:</source>
        <translation>Новое имя:</translation>
    </message>
    <message>
        <source>Remove the account %1 and its rules? The links it made stay in the history.</source>
        <translation>Удалить учётную запись %1 и её правила? Созданные ею ссылки останутся в истории.</translation>
    </message>
    <message>
        <source>API key</source>
        <translation>API-ключ</translation>
    </message>
    <message>
        <source>The API key of %1:</source>
        <translation>API-ключ %1:</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>%1 — %2 at %3</source>
        <translation>%1 — %2 на %3</translation>
    </message>
    <message>
        <source>(default)</source>
        <translation>(по умолчанию)</translation>
    </message>
    <message>
        <source>(an account that is gone)</source>
        <translation>(учётной записи больше нет)</translation>
    </message>
    <message>
        <source>Not a web link.</source>
        <translation>Не веб-ссылка.</translation>
    </message>
    <message>
        <source>Goes to %1, by the rule for %2.</source>
        <translation>Достанется %1 по правилу для %2.</translation>
    </message>
    <message>
        <source>Goes to %1, the default account: no rule matches.</source>
        <translation>Достанется %1, учётной записи по умолчанию: ни одно правило не подходит.</translation>
    </message>
    <message>
        <source>The key holds a control character, such as a line break; nothing was changed.</source>
        <translation>Ключ содержит управляющий символ, например перевод строки; ничего не изменено.</translation>
    </message>
    <message>
        <source>New account</source>
        <translation>Новая учётная запись</translation>
    </message>
    <message>
        <source>https://… (for a service you run)</source>
        <translation>https://… (для сервиса на вашем сервере)</translation>
    </message>
    <message>
        <source>&amp;Name:</source>
        <translation>&amp;Имя:</translation>
    </message>
    <message>
        <source>&amp;Service:</source>
        <translation>&amp;Сервис:</translation>
    </message>
    <message>
        <source>Se&amp;rver:</source>
        <translation>Се&amp;рвер:</translation>
    </message>
    <message>
        <source>&amp;Login:</source>
        <translation>&amp;Логин:</translation>
    </message>
    <message>
        <source>API &amp;key:</source>
        <translation>API-&amp;ключ:</translation>
    </message>
    <message>
        <source>&amp;Domain:</source>
        <translation>&amp;Домен:</translation>
    </message>
    <message>
        <source>The new name looks like the account %1 but is not it.</source>
        <translation>Новое имя похоже на учётную запись %1, но это не она.</translation>
    </message>
    <message>
        <source>The default account stays: make another one the default first</source>
        <translation>Учётная запись по умолчанию остаётся: сначала сделайте другую учётной записью по умолчанию</translation>
    </message>
</context>
<context>
    <name>app::BulkModel</name>
    <message>
        <source>Ready</source>
        <translation>Готово к отправке</translation>
    </message>
    <message>
        <source>Sending…</source>
        <translation>Отправляется…</translation>
    </message>
    <message>
        <source>Made</source>
        <translation>Сделано</translation>
    </message>
    <message>
        <source>Long link</source>
        <translation>Длинная ссылка</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Ключевое слово</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Заголовок</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Метки</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>Срок действия</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Учётная запись</translation>
    </message>
    <message>
        <source>Short link</source>
        <translation>Короткая ссылка</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Ready (%1)</source>
        <translation>Готово к отправке (%1)</translation>
    </message>
    <message>
        <source>Made (%1)</source>
        <translation>Сделано (%1)</translation>
    </message>
</context>
<context>
    <name>app::BulkWindow</name>
    <message>
        <source>about %1 s left</source>
        <translation>осталось около %1 с</translation>
    </message>
    <message>
        <source>about %1 min left</source>
        <translation>осталось около %1 мин</translation>
    </message>
    <message>
        <source>Shorten many — Snipwell</source>
        <translation>Сократить много ссылок — Snipwell</translation>
    </message>
    <message>
        <source>Shorten many</source>
        <translation>Сократить много ссылок</translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation>&amp;Открыть…</translation>
    </message>
    <message>
        <source>Add the links of a text, CSV or TSV file</source>
        <translation>Добавить ссылки из текстового файла, CSV или TSV</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Вставить</translation>
    </message>
    <message>
        <source>Add the links on the clipboard, one a line (Ctrl+V)</source>
        <translation>Добавить ссылки из буфера обмена, по одной в строке (Ctrl+V)</translation>
    </message>
    <message>
        <source>&amp;Drop rows</source>
        <translation>&amp;Убрать строки</translation>
    </message>
    <message>
        <source>Leave the selected rows out of the list (Delete)</source>
        <translation>Убрать выбранные строки из списка (Delete)</translation>
    </message>
    <message>
        <source>A&amp;ccount:</source>
        <translation>Уч&amp;ётная запись:</translation>
    </message>
    <message>
        <source>Account for rows that name none</source>
        <translation>Учётная запись для строк, где она не указана</translation>
    </message>
    <message>
        <source>Links to shorten</source>
        <translation>Ссылки для сокращения</translation>
    </message>
    <message>
        <source>Paste, drop or open a list; edit a cell to mend a row</source>
        <translation>Вставьте, перетащите или откройте список; исправьте строку, изменив ячейку</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Ход работы</translation>
    </message>
    <message>
        <source>Shorten &amp;all</source>
        <translation>&amp;Сократить все</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>Ос&amp;тановить</translation>
    </message>
    <message>
        <source>Stop after the link under way; every result so far is kept</source>
        <translation>Остановиться после текущей ссылки; все полученные результаты сохраняются</translation>
    </message>
    <message>
        <source>&amp;Retry failed</source>
        <translation>&amp;Повторить неудачные</translation>
    </message>
    <message>
        <source>Cop&amp;y short links</source>
        <translation>&amp;Копировать короткие ссылки</translation>
    </message>
    <message>
        <source>&amp;Export…</source>
        <translation>&amp;Экспорт…</translation>
    </message>
    <message>
        <source>Save the results as CSV or JSON</source>
        <translation>Сохранить результаты в CSV или JSON</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>(by rule, or the default)</source>
        <translation>(по правилу или по умолчанию)</translation>
    </message>
    <message>
        <source>No link was found there.</source>
        <translation>Ссылок там не найдено.</translation>
    </message>
    <message>
        <source>The window holds at most %1 rows: shorten these first, or drop some</source>
        <translation>В окне помещается не больше %1 строк: сначала сократите эти или уберите часть</translation>
    </message>
    <message>
        <source>Checking the links: %1 of %2…</source>
        <translation>Проверка ссылок: %1 из %2…</translation>
    </message>
    <message>
        <source>made: %1</source>
        <translation>сделано: %1</translation>
    </message>
    <message>
        <source>failed: %1</source>
        <translation>не удалось: %1</translation>
    </message>
    <message>
        <source>ready: %1</source>
        <translation>готово к отправке: %1</translation>
    </message>
    <message>
        <source>cannot be sent as they are: %1</source>
        <translation>нельзя отправить как есть: %1</translation>
    </message>
    <message>
        <source>repeating an earlier row: %1</source>
        <translation>повторяют строку выше: %1</translation>
    </message>
    <message>
        <source>Rows: %1 — %2.</source>
        <translation>Строк: %1 — %2.</translation>
    </message>
    <message>
        <source>Paste links (Ctrl+V), drop a file here, or open a text, CSV or TSV file: one link a line, or columns for the link, keyword, title, tags, expiry and account.</source>
        <translation>Вставьте ссылки (Ctrl+V), перетащите сюда файл или откройте текстовый файл, CSV или TSV: по одной ссылке в строке или столбцы для ссылки, ключевого слова, заголовка, меток, срока действия и учётной записи.</translation>
    </message>
    <message>
        <source>The links are made, but the history could not keep them: %1</source>
        <translation>Ссылки сделаны, но история не смогла их сохранить: %1</translation>
    </message>
    <message>
        <source>Shortening: %1 of %2 — %3 made, %4 failed</source>
        <translation>Сокращение: %1 из %2 — сделано %3, не удалось %4</translation>
    </message>
    <message>
        <source>paused: the service asks for a break of %1 s (too many requests at once)</source>
        <translation>пауза: сервис просит подождать %1 с (слишком много запросов сразу)</translation>
    </message>
    <message>
        <source>Stopped: %1 made, %2 failed, %3 not sent.</source>
        <translation>Остановлено: сделано %1, не удалось %2, не отправлено %3.</translation>
    </message>
    <message>
        <source>Done: %1 made, %2 failed.</source>
        <translation>Готово: сделано %1, не удалось %2.</translation>
    </message>
    <message>
        <source>Retry failed sends those again.</source>
        <translation>«Повторить неудачные» отправит их снова.</translation>
    </message>
    <message>
        <source>The short links are on the clipboard, one a line, in the list&apos;s order.</source>
        <translation>Короткие ссылки в буфере обмена, по одной в строке, в порядке списка.</translation>
    </message>
    <message>
        <source>Open a list of links</source>
        <translation>Открыть список ссылок</translation>
    </message>
    <message>
        <source>Lists of links (*.txt *.csv *.tsv *.tab);;All files (*)</source>
        <translation>Списки ссылок (*.txt *.csv *.tsv *.tab);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Export the results</source>
        <translation>Экспорт результатов</translation>
    </message>
    <message>
        <source>CSV file (*.csv);;JSON file (*.json)</source>
        <translation>Файл CSV (*.csv);;Файл JSON (*.json)</translation>
    </message>
    <message>
        <source>The results are in %1.</source>
        <translation>Результаты сохранены в %1.</translation>
    </message>
    <message>
        <source>The results could not be written to %1: %2</source>
        <translation>Не удалось записать результаты в %1: %2</translation>
    </message>
    <message>
        <source>Links are being shortened. Stop after the link under way, and close?</source>
        <translation>Идёт сокращение ссылок. Остановиться после текущей ссылки и закрыть?</translation>
    </message>
    <message>
        <source>Stop and close</source>
        <translation>Остановить и закрыть</translation>
    </message>
    <message>
        <source>Reading the list…</source>
        <translation>Чтение списка…</translation>
    </message>
</context>
<context>
    <name>app::ClicksChart</name>
    <message>
        <source>Clicks of the last 30 days</source>
        <translation>Переходы за последние 30 дней</translation>
    </message>
    <message>
        <source>%1 to %2, oldest first: %3</source>
        <translation>С %1 по %2, сначала старые: %3</translation>
    </message>
</context>
<context>
    <name>app::Desk</name>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>No link given</source>
        <translation>Не задана ссылка</translation>
    </message>
    <message>
        <source>The clipboard holds no link</source>
        <translation>В буфере обмена нет ссылки</translation>
    </message>
    <message>
        <source>The clipboard changed while the link was being shortened, so it was left as it is. The short link is %1</source>
        <translation>Пока ссылка сокращалась, буфер обмена изменился, поэтому он оставлен как есть. Короткая ссылка: %1</translation>
    </message>
    <message>
        <source>No link service is set up yet: choose one and enter its key in Pref.</source>
        <translation>Сервис сокращения ссылок ещё не настроен: выберите его и введите ключ в Pref.</translation>
    </message>
    <message>
        <source>Pref…</source>
        <translation>Pref…</translation>
    </message>
    <message>
        <source>The server </source>
        <comment>how the engine&apos;s causes begin; the service&apos;s name takes its place</comment>
        <translation>Сервер </translation>
    </message>
    <message>
        <source>Check the login and key in Pref.</source>
        <translation>Проверьте логин и ключ в Pref.</translation>
    </message>
    <message>
        <source>Asking where the link leads…</source>
        <translation>Выясняю, куда ведёт ссылка…</translation>
    </message>
    <message>
        <source>Where the link leads is not known</source>
        <translation>Куда ведёт ссылка, неизвестно</translation>
    </message>
    <message>
        <source>From %1</source>
        <translation>С %1</translation>
    </message>
    <message>
        <source>Told by the service, without a visit</source>
        <translation>Со слов сервиса, без перехода по ссылке</translation>
    </message>
    <message>
        <source>1 hop, nothing opened</source>
        <translation>Переадресаций: 1, ничего не открыто</translation>
    </message>
    <message>
        <source>%1 hops, nothing opened</source>
        <translation>Переадресаций: %1, ничего не открыто</translation>
    </message>
    <message>
        <source>Warning: sent on from https to plain http on the way</source>
        <translation>Внимание: по пути переадресация с https на незащищённый http</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>The short link is on the clipboard.</source>
        <translation>Короткая ссылка в буфере обмена.</translation>
    </message>
    <message>
        <source>QR code</source>
        <translation>QR-код</translation>
    </message>
    <message>
        <source>History</source>
        <translation>История</translation>
    </message>
    <message>
        <source>Snipwell speaks the language you chose from its next start on.</source>
        <translation>Выбранный язык будет использоваться со следующего запуска Snipwell.</translation>
    </message>
    <message>
        <source>%1 Snipwell goes on without it; choose another one in Pref.</source>
        <translation>%1 Snipwell продолжит работу без него; выберите другое сочетание в Pref.</translation>
    </message>
    <message>
        <source>Shorten the link on the clipboard</source>
        <translation>Сократить ссылку из буфера обмена</translation>
    </message>
    <message>
        <source>The desktop did not set the shortcut: %1. Snipwell goes on without it; choose another one in Pref, or bind `snipwell shorten-clipboard` in the desktop&apos;s keyboard settings.</source>
        <translation>Рабочий стол не назначил сочетание клавиш: %1. Snipwell продолжит работу без него; выберите другое в Pref или назначьте `snipwell shorten-clipboard` в настройках клавиатуры рабочего стола.</translation>
    </message>
    <message>
        <source>The link was made, but the history could not keep it: %1
Links are still made; this is said once a session.</source>
        <translation>Ссылка создана, но в историю её сохранить не удалось: %1
Ссылки по-прежнему создаются; это сообщение показывается один раз за сеанс.</translation>
    </message>
    <message>
        <source>Made with %1; the short link is on the clipboard.</source>
        <translation>Создана через %1; короткая ссылка в буфере обмена.</translation>
    </message>
</context>
<context>
    <name>app::HistoryModel</name>
    <message>
        <source>failed: %1</source>
        <translation>ошибка: %1</translation>
    </message>
    <message>
        <source>Title: %1</source>
        <translation>Заголовок: %1</translation>
    </message>
    <message>
        <source>Keyword: %1</source>
        <translation>Ключевое слово: %1</translation>
    </message>
    <message>
        <source>%1 at %2</source>
        <translation>%1 на %2</translation>
    </message>
    <message>
        <source>%1
Brought from the server&apos;s list of the account&apos;s links</source>
        <translation>%1
Взята из списка ссылок учётной записи на сервере</translation>
    </message>
    <message>
        <source>Made %1; stops working %2</source>
        <translation>Создана %1; перестанет работать %2</translation>
    </message>
    <message>
        <source>This service counts no clicks</source>
        <translation>Этот сервис не считает переходы</translation>
    </message>
    <message>
        <source>As of %1</source>
        <translation>На %1</translation>
    </message>
    <message>
        <source>When</source>
        <translation>Когда</translation>
    </message>
    <message>
        <source>Short link</source>
        <translation>Короткая ссылка</translation>
    </message>
    <message>
        <source>Long link</source>
        <translation>Длинная ссылка</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Сервис</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Метки</translation>
    </message>
    <message>
        <source>Clicks</source>
        <translation>Переходы</translation>
    </message>
    <message>
        <source>n/a</source>
        <comment>clicks of a service that counts none</comment>
        <translation>н/д</translation>
    </message>
    <message>
        <source>Not counted yet: &quot;Refresh clicks&quot; asks the service</source>
        <translation>Ещё не считалось: «Обновить переходы» спросит сервис</translation>
    </message>
    <message>
        <source>How often each link was opened, as its service last counted: — not counted yet, n/a a service that counts none</source>
        <translation>Сколько раз открывали каждую ссылку, по последнему подсчёту сервиса: — ещё не считалось, н/д — сервис переходы не считает</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Заголовок</translation>
    </message>
    <message>
        <source>%1 (its account is gone)</source>
        <translation>%1 (её учётной записи больше нет)</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Учётная запись</translation>
    </message>
</context>
<context>
    <name>app::HistoryWindow</name>
    <message>
        <source>History — Snipwell</source>
        <translation>История — Snipwell</translation>
    </message>
    <message>
        <source>History</source>
        <translation>История</translation>
    </message>
    <message>
        <source>Search the links, keywords, titles and tags</source>
        <translation>Поиск по ссылкам, ключевым словам, заголовкам и меткам</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Tag</source>
        <translation>Метка</translation>
    </message>
    <message>
        <source>Show only the links with this tag</source>
        <translation>Показывать только ссылки с этой меткой</translation>
    </message>
    <message>
        <source>All tags</source>
        <translation>Все метки</translation>
    </message>
    <message>
        <source>Links made</source>
        <translation>Созданные ссылки</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Copy the short link (Enter, double-click)</source>
        <translation>Копировать короткую ссылку (Enter, двойной щелчок)</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Open the long link in the browser</source>
        <translation>Открыть длинную ссылку в браузере</translation>
    </message>
    <message>
        <source>QR code</source>
        <translation>QR-код</translation>
    </message>
    <message>
        <source>Show the short link as a QR code</source>
        <translation>Показать короткую ссылку в виде QR-кода</translation>
    </message>
    <message>
        <source>Refresh clicks</source>
        <translation>Обновить переходы</translation>
    </message>
    <message>
        <source>Remove from history</source>
        <translation>Убрать из истории</translation>
    </message>
    <message>
        <source>Forget the chosen links here; they keep working on their server (Delete)</source>
        <translation>Забыть выбранные ссылки здесь; на сервере они продолжат работать (Delete)</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Вернуть</translation>
    </message>
    <message>
        <source>Bring back the links just removed from the history (Ctrl+Z)</source>
        <translation>Вернуть ссылки, только что убранные из истории (Ctrl+Z)</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>Экспорт в CSV…</translation>
    </message>
    <message>
        <source>Save the links shown as a CSV file</source>
        <translation>Сохранить показанные ссылки в файл CSV</translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation>Изменить…</translation>
    </message>
    <message>
        <source>Change the chosen link on its server: its long link, keyword, title, tags, expiry, as far as its service allows</source>
        <translation>Изменить выбранную ссылку на её сервере: длинную ссылку, ключевое слово, заголовок, метки, срок действия — насколько позволяет сервис</translation>
    </message>
    <message>
        <source>Delete on server…</source>
        <translation>Удалить на сервере…</translation>
    </message>
    <message>
        <source>Delete the chosen link on its server, so that it stops working; asks first</source>
        <translation>Удалить выбранную ссылку на её сервере, чтобы она перестала работать; сначала спросит</translation>
    </message>
    <message>
        <source>Get links from the server</source>
        <translation>Загрузить ссылки с сервера</translation>
    </message>
    <message>
        <source>Bring the account&apos;s links made elsewhere (the web client, another machine) into the history</source>
        <translation>Перенести в историю ссылки учётной записи, созданные в другом месте (в веб-интерфейсе, на другом компьютере)</translation>
    </message>
    <message>
        <source>Links brought from the server</source>
        <translation>Ссылки, загруженные с сервера</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Stop bringing links from the server; those brought stay</source>
        <translation>Прекратить загрузку ссылок с сервера; загруженные останутся</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Remove from history only</source>
        <translation>Только убрать из истории</translation>
    </message>
    <message>
        <source>Where does it lead?</source>
        <translation>Куда ведёт?</translation>
    </message>
    <message>
        <source>Asking where %1 leads…</source>
        <translation>Выясняю, куда ведёт %1…</translation>
    </message>
    <message>
        <source>%1 leads to %2</source>
        <translation>%1 ведёт на %2</translation>
    </message>
    <message>
        <source>The history cannot be read: %1 </source>
        <translation>Историю не удаётся прочитать: %1 </translation>
    </message>
    <message>
        <source>No links kept yet.</source>
        <translation>Сохранённых ссылок пока нет.</translation>
    </message>
    <message>
        <source>No link matches.</source>
        <translation>Подходящих ссылок нет.</translation>
    </message>
    <message>
        <source>1 link.</source>
        <translation>Ссылок: 1.</translation>
    </message>
    <message>
        <source>%1 links.</source>
        <translation>Ссылок: %1.</translation>
    </message>
    <message>
        <source>No links yet — links you make appear here</source>
        <translation>Ссылок пока нет — созданные ссылки появятся здесь</translation>
    </message>
    <message>
        <source>No link matches the search</source>
        <translation>Ни одна ссылка не подходит под запрос</translation>
    </message>
    <message>
        <source>&quot;Keep a history&quot; is off in Pref: new links are not kept.</source>
        <translation>В Pref выключено «Вести историю»: новые ссылки не сохраняются.</translation>
    </message>
    <message>
        <source>Copied %1</source>
        <translation>Скопировано: %1</translation>
    </message>
    <message>
        <source>Copied %1 short links.</source>
        <translation>Скопировано коротких ссылок: %1.</translation>
    </message>
    <message>
        <source>Not a web address, not opened: %1</source>
        <translation>Не веб-адрес, не открыто: %1</translation>
    </message>
    <message>
        <source>The chosen links&apos; service counts no clicks.</source>
        <translation>Сервис выбранных ссылок не считает переходы.</translation>
    </message>
    <message>
        <source>Remove %1 links from the history?</source>
        <translation>Убрать из истории ссылки (%1)?</translation>
    </message>
    <message>
        <source>1 link removed from the history; it still works on its server.</source>
        <translation>Ссылка убрана из истории; на сервере она по-прежнему работает.</translation>
    </message>
    <message>
        <source>%1 links removed from the history; they still work on their server.</source>
        <translation>Ссылок убрано из истории: %1; на сервере они по-прежнему работают.</translation>
    </message>
    <message>
        <source>1 link is back in the history.</source>
        <translation>Ссылка возвращена в историю.</translation>
    </message>
    <message>
        <source>%1 links are back in the history.</source>
        <translation>Ссылок возвращено в историю: %1.</translation>
    </message>
    <message>
        <source>Changing %1 on the server…</source>
        <translation>Изменяю %1 на сервере…</translation>
    </message>
    <message>
        <source>Not changed: %1</source>
        <translation>Не изменено: %1</translation>
    </message>
    <message>
        <source>Changed on the server; the history could not keep it: %1</source>
        <translation>Изменено на сервере; в истории сохранить не удалось: %1</translation>
    </message>
    <message>
        <source>Changed on the server: %1</source>
        <translation>Изменено на сервере: %1</translation>
    </message>
    <message>
        <source>%1 does not let a link be deleted; &quot;Remove from history only&quot; forgets it here.</source>
        <translation>%1 не позволяет удалять ссылки; «Только убрать из истории» забудет её здесь.</translation>
    </message>
    <message>
        <source>Archive %1 on %2? Bitly keeps archived links working; it leaves your list and the history.</source>
        <translation>Архивировать %1 на %2? Архивные ссылки Bitly продолжают работать; ссылка исчезнет из вашего списка и из истории.</translation>
    </message>
    <message>
        <source>Delete %1 on %2? It stops working for everyone who has it, and leaves the history.</source>
        <translation>Удалить %1 на %2? Ссылка перестанет работать для всех, у кого она есть, и исчезнет из истории.</translation>
    </message>
    <message>
        <source>Archive on server</source>
        <translation>Архивировать на сервере</translation>
    </message>
    <message>
        <source>Delete on server</source>
        <translation>Удалить на сервере</translation>
    </message>
    <message>
        <source>Deleting %1 on the server…</source>
        <translation>Удаляю %1 на сервере…</translation>
    </message>
    <message>
        <source>Not deleted: %1</source>
        <translation>Не удалено: %1</translation>
    </message>
    <message>
        <source>Deleted on the server; the history still holds it: %1</source>
        <translation>Удалено на сервере; в истории она осталась: %1</translation>
    </message>
    <message>
        <source>Deleted on the server: %1</source>
        <translation>Удалено на сервере: %1</translation>
    </message>
    <message>
        <source>Asking the server for the account&apos;s links…</source>
        <translation>Запрашиваю у сервера ссылки учётной записи…</translation>
    </message>
    <message>
        <source>%1 links from the server so far…</source>
        <translation>Получено ссылок с сервера: %1…</translation>
    </message>
    <message>
        <source>%1 links brought from the server; %2 were in the history already.</source>
        <translation>Загружено ссылок с сервера: %1; уже были в истории: %2.</translation>
    </message>
    <message>
        <source>The links could not all be listed: %1. %2</source>
        <translation>Не удалось получить список всех ссылок: %1. %2</translation>
    </message>
    <message>
        <source>Stopped. </source>
        <translation>Остановлено. </translation>
    </message>
    <message>
        <source>Export the links shown</source>
        <translation>Экспорт показанных ссылок</translation>
    </message>
    <message>
        <source>CSV file (*.csv)</source>
        <translation>Файл CSV (*.csv)</translation>
    </message>
    <message>
        <source>%1 links exported to %2</source>
        <translation>Ссылок экспортировано: %1, в %2</translation>
    </message>
    <message>
        <source>This service counts no clicks.</source>
        <translation>Этот сервис не считает переходы.</translation>
    </message>
    <message>
        <source>The service gives no clicks by day.</source>
        <translation>Сервис не сообщает переходы по дням.</translation>
    </message>
    <message>
        <source>Refresh clicks of the chosen links</source>
        <translation>Обновить переходы выбранных ссылок</translation>
    </message>
    <message>
        <source>Not counted yet: &quot;Refresh clicks&quot; asks the service.</source>
        <translation>Ещё не считалось: «Обновить переходы» спросит сервис.</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Учётная запись</translation>
    </message>
    <message>
        <source>Show only the links of this account</source>
        <translation>Показывать только ссылки этой учётной записи</translation>
    </message>
    <message>
        <source>All accounts</source>
        <translation>Все учётные записи</translation>
    </message>
    <message>
        <source>Ask the services how often the links shown were opened (the first 1,000)</source>
        <translation>Спросить у сервисов, сколько раз открывали показанные ссылки (первые 1 000)</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Остановить</translation>
    </message>
    <message>
        <source>Stop the export; nothing is written</source>
        <translation>Остановить экспорт; ничего не будет записано</translation>
    </message>
    <message>
        <source>The history cannot be read: %1</source>
        <translation>Историю не удаётся прочитать: %1</translation>
    </message>
    <message>
        <source>Making %1 links searchable: %2 done…</source>
        <translation>Ссылки готовятся к поиску (%1): готово %2…</translation>
    </message>
    <message>
        <source>Links made searchable</source>
        <translation>Ссылки, готовые к поиску</translation>
    </message>
    <message>
        <source>Links exported</source>
        <translation>Экспортированные ссылки</translation>
    </message>
    <message>
        <source>Stop making the links searchable for now; the search still finds the newest of them</source>
        <translation>Пока прекратить подготовку ссылок к поиску; самые новые из них поиск всё равно находит</translation>
    </message>
    <message>
        <source>The newest %1 matching links are shown; looking through the rest…</source>
        <translation>Показаны %1 самых новых подходящих ссылок; просматриваю остальные…</translation>
    </message>
    <message>
        <source>Links kept in bulk are being made searchable; the search finds all of them once that is done.</source>
        <translation>Ссылки, сохранённые пачкой, готовятся к поиску; когда это закончится, поиск найдёт их все.</translation>
    </message>
    <message>
        <source>The export was stopped; nothing was written.</source>
        <translation>Экспорт остановлен; ничего не записано.</translation>
    </message>
    <message>
        <source>Looking through the links…</source>
        <translation>Просматриваю ссылки…</translation>
    </message>
    <message>
        <source>Links whose clicks were asked about</source>
        <translation>Ссылки, о переходах по которым спросили</translation>
    </message>
    <message>
        <source>Stop asking about clicks; the counts already in stay, the rest are not asked</source>
        <translation>Перестать спрашивать о переходах: полученные числа остаются, об остальных не спрашивается</translation>
    </message>
    <message>
        <source>Clicks: %1 of %2</source>
        <translation>Переходы: %1 из %2</translation>
    </message>
    <message>
        <source>Stopped: %1 of %2 links&apos; clicks were asked about.</source>
        <translation>Остановлено: спросили о переходах по %1 из %2 ссылок.</translation>
    </message>
    <message>
        <source>The clicks could not be counted: %1</source>
        <translation>Переходы не удалось подсчитать: %1</translation>
    </message>
</context>
<context>
    <name>app::LinkEditDialog</name>
    <message>
        <source>Edit %1</source>
        <translation>Изменить %1</translation>
    </message>
    <message>
        <source>Long link</source>
        <translation>Длинная ссылка</translation>
    </message>
    <message>
        <source>%1 cannot change a link&apos;s long link</source>
        <translation>%1 не умеет менять длинную ссылку</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Ключевое слово</translation>
    </message>
    <message>
        <source>%1 cannot change a link&apos;s keyword</source>
        <translation>%1 не умеет менять ключевое слово</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Заголовок</translation>
    </message>
    <message>
        <source>%1 keeps no titles it can change</source>
        <translation>%1 не хранит изменяемых заголовков</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Метки</translation>
    </message>
    <message>
        <source>%1 keeps no tags</source>
        <translation>%1 не хранит меток</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>Срок действия</translation>
    </message>
    <message>
        <source>%1 sets no expiry</source>
        <translation>%1 не задаёт срок действия</translation>
    </message>
    <message>
        <source>Visit limit</source>
        <translation>Лимит переходов</translation>
    </message>
    <message>
        <source>%1 sets no visit limit</source>
        <translation>%1 не задаёт лимит переходов</translation>
    </message>
    <message>
        <source>as it is (0 removes it)</source>
        <translation>как есть (0 снимает лимит)</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>%1 keeps no passwords for links</source>
        <translation>%1 не хранит паролей для ссылок</translation>
    </message>
    <message>
        <source>as it is</source>
        <translation>как есть</translation>
    </message>
    <message>
        <source>&amp;Long link</source>
        <translation>&amp;Длинная ссылка</translation>
    </message>
    <message>
        <source>&amp;Keyword</source>
        <translation>&amp;Ключевое слово</translation>
    </message>
    <message>
        <source>&amp;Title</source>
        <translation>&amp;Заголовок</translation>
    </message>
    <message>
        <source>T&amp;ags</source>
        <translation>&amp;Метки</translation>
    </message>
    <message>
        <source>&amp;Expires</source>
        <translation>&amp;Срок действия</translation>
    </message>
    <message>
        <source>&amp;Visit limit</source>
        <translation>&amp;Лимит переходов</translation>
    </message>
    <message>
        <source>&amp;Password</source>
        <translation>&amp;Пароль</translation>
    </message>
    <message>
        <source>The expiry is a time from now (90m, 12h, 7d, 2w), a date (2026-12-31) or a time (2026-12-31T18:00), or never.</source>
        <translation>Срок действия — промежуток от текущего момента (90m, 12h, 7d, 2w), дата (2026-12-31), время (2026-12-31T18:00) или never.</translation>
    </message>
    <message>
        <source>The visit limit is a number of visits (0 removes it).</source>
        <translation>Лимит переходов — число переходов (0 снимает лимит).</translation>
    </message>
    <message>
        <source>Nothing was changed.</source>
        <translation>Ничего не изменено.</translation>
    </message>
    <message>
        <source>%1 (7d, %2, never)</source>
        <translation>%1 (7d, %2, never)</translation>
    </message>
    <message>
        <source>never (7d, 12h, %1)</source>
        <translation>never — бессрочно (7d, 12h, %1)</translation>
    </message>
</context>
<context>
    <name>app::LinkRow</name>
    <message>
        <source>Keyword</source>
        <translation>Ключевое слово</translation>
    </message>
    <message>
        <source>keyword (optional)</source>
        <translation>ключевое слово (необязательно)</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Заголовок</translation>
    </message>
    <message>
        <source>title (optional)</source>
        <translation>заголовок (необязательно)</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Метки</translation>
    </message>
    <message>
        <source>tags</source>
        <translation>метки</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>Срок действия</translation>
    </message>
    <message>
        <source>expires</source>
        <translation>срок действия</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Домен</translation>
    </message>
    <message>
        <source>takes no keyword</source>
        <translation>не принимает ключевое слово</translation>
    </message>
    <message>
        <source>keeps no title</source>
        <translation>не хранит заголовок</translation>
    </message>
    <message>
        <source>The account the link is made with, and its domain</source>
        <translation>Учётная запись, через которую создаётся ссылка, и её домен</translation>
    </message>
    <message>
        <source>has no domains to choose from</source>
        <translation>не предлагает доменов на выбор</translation>
    </message>
    <message>
        <source>keeps no tags</source>
        <translation>не хранит метки</translation>
    </message>
    <message>
        <source>sets no expiry</source>
        <translation>не задаёт срок действия</translation>
    </message>
    <message>
        <source>Tags for the link, separated by commas</source>
        <translation>Метки ссылки через запятую</translation>
    </message>
    <message>
        <source>When the link stops working: 90m, 12h, 7d, 2w, or a date (2026-12-31)</source>
        <translation>Когда ссылка перестанет работать: 90m, 12h, 7d, 2w или дата (2026-12-31)</translation>
    </message>
    <message>
        <source>Account and domain</source>
        <translation>Учётная запись и домен</translation>
    </message>
    <message>
        <source>(by rule, or %1)</source>
        <translation>(по правилу или %1)</translation>
    </message>
    <message>
        <source>(the service&apos;s default)</source>
        <translation>(по умолчанию сервиса)</translation>
    </message>
    <message>
        <source>The expiry is a time from now (90m, 12h, 7d, 2w), a date (2026-12-31) or a time (2026-12-31T18:00).</source>
        <translation>Срок действия — промежуток от текущего момента (90m, 12h, 7d, 2w), дата (2026-12-31) или время (2026-12-31T18:00).</translation>
    </message>
</context>
<context>
    <name>app::QrWindow</name>
    <message>
        <source>QR code</source>
        <translation>QR-код</translation>
    </message>
    <message>
        <source>QR code of %1</source>
        <translation>QR-код для %1</translation>
    </message>
    <message>
        <source>Copy image</source>
        <translation>Копировать изображение</translation>
    </message>
    <message>
        <source>Save…</source>
        <translation>Сохранить…</translation>
    </message>
    <message>
        <source>Save the QR code</source>
        <translation>Сохранить QR-код</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Скопировано</translation>
    </message>
    <message>
        <source>PNG image (*.png);;SVG image (*.svg)</source>
        <translation>Изображение PNG (*.png);;Изображение SVG (*.svg)</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Сохранено</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>app::TfrmMain</name>
    <message>
        <source>Long link</source>
        <translation>Длинная ссылка</translation>
    </message>
    <message>
        <source>Short link</source>
        <translation>Короткая ссылка</translation>
    </message>
    <message>
        <source>Paste link</source>
        <translation>Вставить ссылку</translation>
    </message>
    <message>
        <source>Copy short link</source>
        <translation>Копировать короткую ссылку</translation>
    </message>
    <message>
        <source>Paste the link from the clipboard</source>
        <translation>Вставить ссылку из буфера обмена</translation>
    </message>
    <message>
        <source>Copy the short link to the clipboard</source>
        <translation>Копировать короткую ссылку в буфер обмена</translation>
    </message>
    <message>
        <source>Shorten</source>
        <translation>Сократить</translation>
    </message>
    <message>
        <source>Expand</source>
        <comment>where a short link leads</comment>
        <translation>Раскрыть ссылку</translation>
    </message>
    <message>
        <source>Where does the short link on the clipboard lead? Nothing is opened</source>
        <translation>Куда ведёт короткая ссылка из буфера обмена? Ничего не открывается</translation>
    </message>
    <message>
        <source>History…</source>
        <translation>История…</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Показать</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Опции…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Shorten your links!</source>
        <translation>Сократи свои ссылки!</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Свернуть</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>About Snipwell</source>
        <translation>О Snipwell</translation>
    </message>
    <message>
        <source>Nothing to copy</source>
        <translation>Нечего копировать</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Скопировано</translation>
    </message>
    <message>
        <source>Waiting for the server… Esc cancels</source>
        <translation>Жду ответа сервера… Esc — отмена</translation>
    </message>
    <message>
        <source>Shorten with</source>
        <translation>Сократить через</translation>
    </message>
    <message>
        <source>Shorten many…</source>
        <translation>Сократить много ссылок…</translation>
    </message>
    <message>
        <source>Choose one:</source>
        <translation>Выберите:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Значение:</translation>
    </message>
</context>
<context>
    <name>app::TfrmOptions</name>
    <message>
        <source>Preferences</source>
        <translation>Опции</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Сервис</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Сервер</translation>
    </message>
    <message>
        <source>Your account:</source>
        <translation>Your account:</translation>
    </message>
    <message>
        <source>API Key</source>
        <translation>API Key</translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation>Сочетание клавиш</translation>
    </message>
    <message>
        <source>Global shortcuts are not available on this desktop.</source>
        <translation>Глобальные сочетания клавиш на этом рабочем столе недоступны.</translation>
    </message>
    <message>
        <source>not available on this desktop</source>
        <translation>недоступно на этом рабочем столе</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Домен</translation>
    </message>
    <message>
        <source>(the service&apos;s default)</source>
        <translation>(по умолчанию сервиса)</translation>
    </message>
    <message>
        <source>List the domains again</source>
        <translation>Получить список доменов заново</translation>
    </message>
    <message>
        <source>List the account&apos;s domains again</source>
        <translation>Получить список доменов учётной записи заново</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Как в системе</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>Русский</translation>
    </message>
    <message>
        <source>The language of the windows and messages, from the next start on</source>
        <translation>Язык окон и сообщений; действует со следующего запуска</translation>
    </message>
    <message>
        <source>&amp;Keyword and title</source>
        <translation>&amp;Ключевое слово и заголовок</translation>
    </message>
    <message>
        <source>A second row in the window for each link&apos;s keyword, title and domain</source>
        <translation>Вторая строка в окне для ключевого слова, заголовка и домена каждой ссылки</translation>
    </message>
    <message>
        <source>Keep a histor&amp;y</source>
        <translation>Вести &amp;историю</translation>
    </message>
    <message>
        <source>Every link made is kept in history.sqlite beside the settings</source>
        <translation>Каждая созданная ссылка сохраняется в history.sqlite рядом с настройками</translation>
    </message>
    <message>
        <source>Tell me &amp;when a link is made</source>
        <translation>&amp;Сообщать о созданной ссылке</translation>
    </message>
    <message>
        <source>A link made from the tray or the shortcut is told in a notification, with buttons to copy, open or show it; failures are always told</source>
        <translation>О ссылке, созданной из трея или сочетанием клавиш, сообщает уведомление с кнопками «Копировать», «Открыть» и «Показать»; об ошибках сообщается всегда</translation>
    </message>
    <message>
        <source>&amp;Clear history…</source>
        <translation>&amp;Очистить историю…</translation>
    </message>
    <message>
        <source>Remove every link kept in the history; asks first</source>
        <translation>Удалить все ссылки из истории; сначала спросит</translation>
    </message>
    <message>
        <source>Clear the history? Every link kept in it is removed, and this cannot be undone.</source>
        <translation>Очистить историю? Все сохранённые в ней ссылки будут удалены, отменить это нельзя.</translation>
    </message>
    <message>
        <source>The history was cleared</source>
        <translation>История очищена</translation>
    </message>
    <message>
        <source>&amp;Test</source>
        <translation>&amp;Проверить</translation>
    </message>
    <message>
        <source>Send the service one request that changes nothing, and say here what happened</source>
        <translation>Отправить сервису один запрос, который ничего не меняет, и показать здесь результат</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>The desktop holds the shortcut and has not given it keys yet</source>
        <translation>Сочетанием клавиш управляет рабочий стол, клавиши ему ещё не назначены</translation>
    </message>
    <message>
        <source>The desktop holds the shortcut: %1</source>
        <translation>Сочетанием клавиш управляет рабочий стол: %1</translation>
    </message>
    <message>
        <source>; change its keys in the desktop&apos;s keyboard settings (on KDE: System Settings → Shortcuts → Snipwell)</source>
        <translation>; клавиши меняются в настройках клавиатуры рабочего стола (в KDE: Параметры системы → Комбинации клавиш → Snipwell)</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Импорт…</translation>
    </message>
    <message>
        <source>Import a custom-uploader definition (.sxcu)</source>
        <translation>Импортировать описание сервиса (.sxcu)</translation>
    </message>
    <message>
        <source>The service was not imported: %1</source>
        <translation>Сервис не импортирован: %1</translation>
    </message>
    <message>
        <source>the server you give</source>
        <translation>указанный вами сервер</translation>
    </message>
    <message>
        <source>%1 was imported before for %2; this file sends to %3. The key box was emptied: enter the key for %3 (nothing is sent with the old key).</source>
        <translation>%1 ранее был импортирован для %2; этот файл отправляет на %3. Поле ключа очищено: введите ключ для %3 (со старым ключом ничего не отправляется).</translation>
    </message>
    <message>
        <source>Unknown: %1</source>
        <translation>Неизвестный: %1</translation>
    </message>
    <message>
        <source>Import a service</source>
        <translation>Импорт сервиса</translation>
    </message>
    <message>
        <source>Custom-uploader definitions (*.sxcu);;All files (*)</source>
        <translation>Описания сервисов (*.sxcu);;Все файлы (*)</translation>
    </message>
    <message>
        <source>not known to this version</source>
        <translation>неизвестен этой версии</translation>
    </message>
    <message>
        <source>sends to %1</source>
        <translation>отправляет на %1</translation>
    </message>
    <message>
        <source>not used by this service</source>
        <translation>не используется этим сервисом</translation>
    </message>
    <message>
        <source>https:// (required)</source>
        <translation>https:// (обязательно)</translation>
    </message>
    <message>
        <source>%1 (the default)</source>
        <translation>%1 (по умолчанию)</translation>
    </message>
    <message>
        <source>https:// (optional)</source>
        <translation>https:// (необязательно)</translation>
    </message>
    <message>
        <source>%1 holds a control character, such as a line break or a tab. Enter it again without one.</source>
        <translation>В поле «%1» есть управляющий символ, например перевод строки или табуляция. Введите значение заново без него.</translation>
    </message>
    <message>
        <source>%1 Add Ctrl, Alt or Super, or leave the box empty.</source>
        <translation>%1 Добавьте Ctrl, Alt или Super либо оставьте поле пустым.</translation>
    </message>
    <message>
        <source>%1 needs the address of your server, such as https://example.com or http://localhost:8080/path: http or https, no query.</source>
        <translation>%1 требует адрес вашего сервера, например https://example.com или http://localhost:8080/path: http или https, без параметров запроса.</translation>
    </message>
    <message>
        <source>%1 takes the address of a server, such as https://example.com or http://localhost:8080/path: http or https, no query.</source>
        <translation>%1 принимает адрес сервера, например https://example.com или http://localhost:8080/path: http или https, без параметров запроса.</translation>
    </message>
    <message>
        <source>The domains could not be listed: %1</source>
        <translation>Не удалось получить список доменов: %1</translation>
    </message>
    <message>
        <source>The account has no domains of its own.</source>
        <translation>У учётной записи нет собственных доменов.</translation>
    </message>
    <message>
        <source>Enter the server and the key to list the domains.</source>
        <translation>Введите сервер и ключ, чтобы получить список доменов.</translation>
    </message>
    <message>
        <source>Test passed</source>
        <translation>Проверка пройдена</translation>
    </message>
    <message>
        <source>Test result</source>
        <translation>Результат проверки</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>Подсказка</translation>
    </message>
    <message>
        <source>Testing…</source>
        <translation>Проверяю…</translation>
    </message>
    <message>
        <source>Remove this imported service</source>
        <translation>Удалить этот импортированный сервис</translation>
    </message>
    <message>
        <source>Remove this imported service; asks first</source>
        <translation>Удалить этот импортированный сервис; сначала спросит</translation>
    </message>
    <message>
        <source>Remove the imported service %1? Its definition is deleted; a link made with it keeps working.</source>
        <translation>Удалить импортированный сервис %1? Его описание будет удалено; созданные через него ссылки продолжат работать.</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>&amp;Service:</source>
        <translation>&amp;Сервис:</translation>
    </message>
    <message>
        <source>Se&amp;rver:</source>
        <translation>Се&amp;рвер:</translation>
    </message>
    <message>
        <source>S&amp;hortcut:</source>
        <translation>Соче&amp;тание клавиш:</translation>
    </message>
    <message>
        <source>&amp;Domain:</source>
        <translation>&amp;Домен:</translation>
    </message>
    <message>
        <source>&amp;Language:</source>
        <translation>&amp;Язык:</translation>
    </message>
    <message>
        <source>&amp;Accounts…</source>
        <translation>&amp;Учётные записи…</translation>
    </message>
    <message>
        <source>More accounts beside this one, and rules that send a host&apos;s links to one of them</source>
        <translation>Другие учётные записи помимо этой и правила, отправляющие ссылки хоста в одну из них</translation>
    </message>
    <message>
        <source>The history is cleared. Another Snipwell window or command is still reading it, so the old links leave the file on the disk once that one ends.</source>
        <translation>История очищена. Её ещё читает другое окно или команда Snipwell, поэтому старые ссылки исчезнут из файла на диске, когда оно завершится.</translation>
    </message>
</context>
<context>
    <name>app::program</name>
    <message>
        <source>Short links from long ones, through the service you choose.

Copyright 2026 The Snipwell developers. Free software under the GNU General Public License, version 3 or later: share and change it on its terms. It comes with no warranty.</source>
        <translation>Короткие ссылки из длинных, через выбранную вами службу.

Copyright 2026 The Snipwell developers. Свободная программа по Стандартной общественной лицензии GNU (GPL) версии 3 или более поздней: её можно распространять и изменять на её условиях. Никаких гарантий не предоставляется.</translation>
    </message>
</context>
<context>
    <name>cli</name>
    <message>
        <source>unknown option: %1</source>
        <translation>неизвестный параметр: %1</translation>
    </message>
    <message>
        <source>unknown command: %1</source>
        <translation>неизвестная команда: %1</translation>
    </message>
    <message>
        <source> (did you mean %1?)</source>
        <translation> (может быть, %1?)</translation>
    </message>
    <message>
        <source>help takes one command at most</source>
        <translation>help принимает не больше одной команды</translation>
    </message>
    <message>
        <source>%1; see &apos;snipwell --help&apos;</source>
        <translation>%1; см. &apos;snipwell --help&apos;</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Вызов:</translation>
    </message>
    <message>
        <source>Without a command, shows the window (or brings the running one to the front).</source>
        <translation>Без команды показывает окно (или выводит на передний план уже запущенное).</translation>
    </message>
    <message>
        <source>  FILE.sxcu            import the definition in Pref (of the running Snipwell, if any)
  help [COMMAND]       show this text, or COMMAND&apos;s part of it (also --help, -h)
  --version            show the version (also -V)

Exit status of shorten: 0 every link shortened, 1 some failed, 2 a usage or settings problem.
</source>
        <translation>  FILE.sxcu            импортировать описание в Опции (запущенного Snipwell, если он есть)
  help [COMMAND]       показать этот текст или его часть о команде COMMAND (также --help, -h)
  --version            показать версию (также -V)

Код выхода shorten: 0 все ссылки сокращены, 1 некоторые не удались, 2 ошибка вызова или настроек.
</translation>
    </message>
    <message>
        <source>expand takes one short link or more</source>
        <translation>expand принимает одну короткую ссылку или больше</translation>
    </message>
    <message>
        <source>the way goes from https to plain http</source>
        <translation>путь ведёт с https на простой http</translation>
    </message>
    <message>
        <source>  expand LINK...       where each short link leads, opening nothing: asked of your own
                       service where the link is its own (no visit counted), else
                       followed hop by hop without credentials (at most 10 hops)
</source>
        <translation>  expand LINK...       куда ведёт каждая короткая ссылка, ничего не открывая: у вашего
                       сервиса, если ссылка его (переход не засчитывается), иначе
                       по переадресациям без учётных данных (не больше 10 шагов)
</translation>
    </message>
    <message>
        <source>--search, --tag and --json go with history --print</source>
        <translation>--search, --tag и --json используются с history --print</translation>
    </message>
    <message>
        <source>%1 does not list an account&apos;s links</source>
        <translation>%1 не отдаёт список ссылок учётной записи</translation>
    </message>
    <message>
        <source>the links could not be listed: %1</source>
        <translation>не удалось получить список ссылок: %1</translation>
    </message>
    <message>
        <source>Added %1 of the %2 links on the server; the others were in the history.</source>
        <translation>Добавлено ссылок: %1 из %2 на сервере; остальные уже были в истории.</translation>
    </message>
    <message>
        <source>  history              show the history window (in the running Snipwell when there is one)
</source>
        <translation>  history              показать окно истории (в запущенном Snipwell, если он есть)
</translation>
    </message>
    <message>
        <source>  history --print      list the links made, newest first (--search TEXT, --tag TAG, --json)
</source>
        <translation>  history --print      вывести созданные ссылки, новые первыми (--search TEXT, --tag TAG, --json)
</translation>
    </message>
    <message>
        <source>  history sync         bring the account&apos;s links from its server into the history (made
                       with its web client or elsewhere); counts the clicks of those
                       held already (--json: one object with added and listed)
</source>
        <translation>  history sync         перенести ссылки учётной записи с её сервера в историю (созданные
                       в его веб-клиенте или где-то ещё); для уже сохранённых обновляет
                       число переходов (--json: один объект с added и listed)
</translation>
    </message>
    <message>
        <source>link takes edit SHORT or delete SHORT</source>
        <translation>link принимает edit SHORT или delete SHORT</translation>
    </message>
    <message>
        <source>link %1 takes one short link</source>
        <translation>link %1 принимает одну короткую ссылку</translation>
    </message>
    <message>
        <source>link delete takes no changes; only --yes</source>
        <translation>link delete не принимает изменений, только --yes</translation>
    </message>
    <message>
        <source>--yes goes with link delete</source>
        <translation>--yes используется с link delete</translation>
    </message>
    <message>
        <source>link edit needs something to change: --long, --keyword, --title, --tag, --expires, --max-visits or --password</source>
        <translation>link edit нужно, что менять: --long, --keyword, --title, --tag, --expires, --max-visits или --password</translation>
    </message>
    <message>
        <source>%1 is not in the history; only links made here or brought with &apos;snipwell history sync&apos; can be changed</source>
        <translation>%1 нет в истории; изменить можно только ссылки, созданные здесь или перенесённые командой &apos;snipwell history sync&apos;</translation>
    </message>
    <message>
        <source>link delete asks first; without a terminal, give --yes</source>
        <translation>link delete сначала спрашивает; без терминала укажите --yes</translation>
    </message>
    <message>
        <source>Delete %1 (to %2) on the server? [y/N] </source>
        <translation>Удалить %1 (на %2) на сервере? [y/N] </translation>
    </message>
    <message>
        <source>nothing was deleted</source>
        <translation>ничего не удалено</translation>
    </message>
    <message>
        <source>deleted on the server, but the history still holds it: %1</source>
        <translation>удалено на сервере, но осталось в истории: %1</translation>
    </message>
    <message>
        <source>Archived %1</source>
        <translation>В архиве: %1</translation>
    </message>
    <message>
        <source>Deleted %1</source>
        <translation>Удалено: %1</translation>
    </message>
    <message>
        <source>no password was given</source>
        <translation>пароль не задан</translation>
    </message>
    <message>
        <source>changed on the server, but the history could not keep it: %1</source>
        <translation>изменено на сервере, но история не смогла это сохранить: %1</translation>
    </message>
    <message>
        <source>  link edit SHORT      change a link of the history on its server, with the account that
                       made it: --long URL, --keyword K, --title T, --tag T (again for
                       more; --tag &quot;&quot; removes them), --expires WHEN (never removes it),
                       --max-visits N (0 removes it), --password; as far as the service goes
  link delete SHORT    delete it on its server (Bitly archives it) and from the history;
                       asks first, or --yes
</source>
        <translation>  link edit SHORT      изменить ссылку из истории на её сервере, через создавшую её учётную
                       запись: --long URL, --keyword K, --title T, --tag T (повторить для
                       других; --tag &quot;&quot; убирает их), --expires WHEN (never убирает срок),
                       --max-visits N (0 убирает предел), --password; насколько позволяет сервис
  link delete SHORT    удалить её на сервере (Bitly отправляет в архив) и из истории;
                       сначала спрашивает, или --yes
</translation>
    </message>
    <message>
        <source>qr takes one TEXT and --output FILE: %1</source>
        <translation>qr принимает один TEXT и --output FILE: %1</translation>
    </message>
    <message>
        <source>qr needs a TEXT and --output FILE</source>
        <translation>qr нужны TEXT и --output FILE</translation>
    </message>
    <message>
        <source>the QR code&apos;s file must end in .png or .svg: %1</source>
        <translation>файл QR-кода должен оканчиваться на .png или .svg: %1</translation>
    </message>
    <message>
        <source>  qr TEXT --output F   write the QR code of TEXT to F (.png or .svg; - for a PNG on
                       standard output, which must not be a terminal)
</source>
        <translation>  qr TEXT --output F   записать QR-код TEXT в F (.png или .svg; - для PNG в стандартный
                       вывод, который не должен быть терминалом)
</translation>
    </message>
    <message>
        <source>service takes import FILE, list, remove NAME or export NAME FILE</source>
        <translation>service принимает import FILE, list, remove NAME или export NAME FILE</translation>
    </message>
    <message>
        <source>service %1 takes no argument</source>
        <translation>service %1 не принимает аргументов</translation>
    </message>
    <message>
        <source>service %1 takes one argument</source>
        <translation>service %1 принимает один аргумент</translation>
    </message>
    <message>
        <source>service %1 takes two arguments</source>
        <translation>service %1 принимает два аргумента</translation>
    </message>
    <message>
        <source>--use, --key-stdin and --server go with service import</source>
        <translation>--use, --key-stdin и --server используются с service import</translation>
    </message>
    <message>
        <source>--server goes with service import --use</source>
        <translation>--server используется с service import --use</translation>
    </message>
    <message>
        <source>--with-secret goes with service export</source>
        <translation>--with-secret используется с service export</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>не удаётся записать %1: %2</translation>
    </message>
    <message>
        <source>--key-stdin read no key (standard input was empty); nothing was imported or changed</source>
        <translation>--key-stdin не прочитал ключа (стандартный ввод пуст); ничего не импортировано и не изменено</translation>
    </message>
    <message>
        <source>the key box fills %1 (the file held a placeholder: give the key with --key-stdin or in Pref)</source>
        <translation>поле ключа заполняет %1 (в файле была заглушка: задайте ключ через --key-stdin или в Опциях)</translation>
    </message>
    <message>
        <source>the key box fills %1</source>
        <translation>поле ключа заполняет %1</translation>
    </message>
    <message>
        <source>%1 is kept sealed</source>
        <translation>%1 хранится зашифрованным</translation>
    </message>
    <message>
        <source>the settings in %1 are not used: %2</source>
        <translation>настройки в %1 не используются: %2</translation>
    </message>
    <message>
        <source>%1 is published for any server: give yours with --server URL (the definition is kept; pref.xml is unchanged)</source>
        <translation>%1 опубликован для любого сервера: укажите свой через --server URL (описание сохранено; pref.xml не изменён)</translation>
    </message>
    <message>
        <source>%1 sends to its own host and takes no --server (the definition is kept; pref.xml is unchanged)</source>
        <translation>%1 отправляет на свой собственный хост и не принимает --server (описание сохранено; pref.xml не изменён)</translation>
    </message>
    <message>
        <source>  service import FILE  keep a custom-uploader definition (.sxcu) of a URL shortener; --use
                       makes it the chosen service, --key-stdin reads its key from stdin,
                       --server URL names your server where the file leaves it open
  service list         list the imported services (pref.xml names them custom:NAME)
  service remove NAME  forget an imported service
  service export NAME FILE  write it back as .sxcu (the key as a placeholder unless
                       --with-secret)
</source>
        <translation>  service import FILE  сохранить описание сокращателя ссылок (.sxcu); --use делает его
                       выбранным сервисом, --key-stdin читает его ключ со стандартного
                       ввода, --server URL задаёт ваш сервер, если файл его не задаёт
  service list         вывести импортированные сервисы (в pref.xml они custom:NAME)
  service remove NAME  забыть импортированный сервис
  service export NAME FILE  записать его обратно в .sxcu (ключ заглушкой, если не
                       указан --with-secret)
</translation>
    </message>
    <message>
        <source>--set needs NAME=VALUE</source>
        <translation>--set нужно NAME=VALUE</translation>
    </message>
    <message>
        <source>--set needs NAME=VALUE: %1</source>
        <translation>--set нужно NAME=VALUE: %1</translation>
    </message>
    <message>
        <source>shorten-clipboard takes no argument: %1</source>
        <translation>shorten-clipboard не принимает аргументов: %1</translation>
    </message>
    <message>
        <source>the API key in %1 is not used: %2</source>
        <translation>API-ключ в %1 не используется: %2</translation>
    </message>
    <message>
        <source>%1: enter it in Pref for this service and server</source>
        <translation>%1: введите его в Опциях для этого сервиса и сервера</translation>
    </message>
    <message>
        <source>%1: enter it in Pref (the one in %2 cannot be opened now: %3)</source>
        <translation>%1: введите его в Опциях (ключ в %2 сейчас не открыть: %3)</translation>
    </message>
    <message>
        <source>%1 asks &quot;%2&quot;; answer it with --set &quot;%2=...&quot;</source>
        <translation>%1 спрашивает «%2»; ответьте через --set &quot;%2=...&quot;</translation>
    </message>
    <message>
        <source>%1 asks &quot;%2&quot; (one of: %3); answer it with --set &quot;%2=...&quot;</source>
        <translation>%1 спрашивает «%2» (одно из: %3); ответьте через --set &quot;%2=...&quot;</translation>
    </message>
    <message>
        <source>a line of more than %1 KiB is not a link, and is not sent: %2…</source>
        <translation>строка длиннее %1 КиБ — не ссылка, и она не отправлена: %2…</translation>
    </message>
    <message>
        <source>the line is too long to be a link</source>
        <translation>строка слишком длинна для ссылки</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not one web link, and is not sent</source>
        <translation>«%1» — не одна веб-ссылка, и она не отправлена</translation>
    </message>
    <message>
        <source>not one web link</source>
        <translation>не одна веб-ссылка</translation>
    </message>
    <message>
        <source>the service returned no short link</source>
        <translation>сервис не вернул короткую ссылку</translation>
    </message>
    <message>
        <source>the history could not keep the links made up to %1: %2; the links of this run are not kept</source>
        <translation>история не смогла сохранить ссылки, созданные до %1: %2; ссылки этого запуска не сохраняются</translation>
    </message>
    <message>
        <source>reading links from standard input, one a line; end with Ctrl+D</source>
        <translation>читаю ссылки со стандартного ввода, по одной в строке; закончите нажатием Ctrl+D</translation>
    </message>
    <message>
        <source>--keyword gives one link its keyword; more than one link was given</source>
        <translation>--keyword задаёт ключевое слово одной ссылке; а задано больше одной</translation>
    </message>
    <message>
        <source>  shorten [LINK...]    shorten each LINK, or each line of standard input, with the account in
                       pref.xml; one short link a line, in input order
    --service ID       use another service: %1
                       (the key in pref.xml is then not sent)
    --server URL       use another server (the key in pref.xml is then not sent)
    --keyword K        the short link&apos;s keyword (one link only)
    --title T          the link&apos;s title, where the service keeps titles
    --domain D         the short link&apos;s domain, where the account has several
    --json             one JSON object a line: {&quot;long&quot;: ..., &quot;short&quot;: ...} or
                       {&quot;long&quot;: ..., &quot;error&quot;: ..., &quot;error_kind&quot;: ...}
    --set NAME=VALUE   answer an imported service&apos;s question ({prompt:NAME|...}, or select,
                       select2... for its choices)
    --tag T            a tag for the link (again for more), where the service keeps tags
    --expires WHEN     when the link stops working: 90m, 12h, 7d, 2w, or a date or time
                       (2026-12-31, 2026-12-31T18:00)
    --max-visits N     the link stops working after N visits (Shlink)
    --password         visitors must give a password (Kutt): read from the first line of
                       standard input, or asked for on the terminal
</source>
        <translation>  shorten [LINK...]    сократить каждую LINK или каждую строку стандартного ввода через
                       учётную запись из pref.xml; по короткой ссылке в строке, в порядке ввода
    --service ID       другой сервис: %1
                       (ключ из pref.xml тогда не отправляется)
    --server URL       другой сервер (ключ из pref.xml тогда не отправляется)
    --keyword K        ключевое слово короткой ссылки (только для одной ссылки)
    --title T          заголовок ссылки, если сервис хранит заголовки
    --domain D         домен короткой ссылки, если у учётной записи их несколько
    --json             по JSON-объекту в строке: {&quot;long&quot;: ..., &quot;short&quot;: ...} или
                       {&quot;long&quot;: ..., &quot;error&quot;: ..., &quot;error_kind&quot;: ...}
    --set NAME=VALUE   ответ на вопрос импортированного сервиса ({prompt:NAME|...} или select,
                       select2... для его вариантов)
    --tag T            метка ссылки (повторить для других), если сервис хранит метки
    --expires WHEN     когда ссылка перестанет работать: 90m, 12h, 7d, 2w или дата и время
                       (2026-12-31, 2026-12-31T18:00)
    --max-visits N     ссылка перестанет работать после N переходов (Shlink)
    --password         посетители должны ввести пароль (Kutt): читается из первой строки
                       стандартного ввода или запрашивается в терминале
</translation>
    </message>
    <message>
        <source>  shorten-clipboard    shorten the link on the clipboard in place, as the tray&apos;s menu does
</source>
        <translation>  shorten-clipboard    сократить ссылку в буфере обмена на месте, как меню в трее
</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 нужно значение</translation>
    </message>
    <message>
        <source>Password for the link: </source>
        <translation>Пароль для ссылки: </translation>
    </message>
    <message>
        <source>--expires takes a time from now (90m, 12h, 7d, 2w), a date (2026-12-31) or a time (2026-12-31T18:00), or never: %1</source>
        <translation>--expires принимает срок от текущего момента (90m, 12h, 7d, 2w), дату (2026-12-31), время (2026-12-31T18:00) или never: %1</translation>
    </message>
    <message>
        <source>--max-visits takes a number of visits: %1</source>
        <translation>--max-visits принимает число переходов: %1</translation>
    </message>
    <message>
        <source>account takes add, list, remove, rename, default, key, export, import or rule</source>
        <translation>account принимает add, list, remove, rename, default, key, export, import или rule</translation>
    </message>
    <message>
        <source>account rule takes add HOST NAME or remove HOST</source>
        <translation>account rule принимает add HOST NAME или remove HOST</translation>
    </message>
    <message>
        <source>account list takes no argument</source>
        <translation>account list не принимает аргументов</translation>
    </message>
    <message>
        <source>account %1 takes %2</source>
        <translation>account %1 принимает %2</translation>
    </message>
    <message>
        <source>--service, --server and --login go with account add</source>
        <translation>--service, --server и --login используются с account add</translation>
    </message>
    <message>
        <source>account add needs --service ID</source>
        <translation>account add нужен --service ID</translation>
    </message>
    <message>
        <source>--domain goes with account add and account rule add</source>
        <translation>--domain используется с account add и account rule add</translation>
    </message>
    <message>
        <source>--key-stdin goes with account add and account key</source>
        <translation>--key-stdin используется с account add и account key</translation>
    </message>
    <message>
        <source>--json goes with account list</source>
        <translation>--json используется с account list</translation>
    </message>
    <message>
        <source>rule %1 -&gt; %2</source>
        <translation>правило %1 -&gt; %2</translation>
    </message>
    <message>
        <source>(an account that is gone)</source>
        <translation>(учётной записи больше нет)</translation>
    </message>
    <message>
        <source>%1 has no API key yet: give it with &apos;snipwell account key %2&apos;</source>
        <translation>у %1 пока нет API-ключа: задайте его командой &apos;snipwell account key %2&apos;</translation>
    </message>
    <message>
        <source>no account is called %1</source>
        <translation>нет учётной записи с именем %1</translation>
    </message>
    <message>
        <source>the key holds a control character; nothing was changed</source>
        <translation>ключ содержит управляющий символ; ничего не изменено</translation>
    </message>
    <message>
        <source>it is not a list of accounts that Snipwell wrote</source>
        <translation>это не список учётных записей, записанный Snipwell</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>не удаётся прочитать %1: %2</translation>
    </message>
    <message>
        <source>%1 is kept as it is: an account is called so already</source>
        <translation>%1 оставлена как есть: учётная запись с таким именем уже есть</translation>
    </message>
    <message>
        <source>  account add NAME     keep another account (two of one service too); its key from the
                       first line of stdin with --key-stdin, or asked for on a terminal
  account list         the accounts, the default one marked *, and the rules (--json)
  account remove NAME  forget an account (not the default one) and its rules
  account rename OLD NEW  rename it; its links and rules stay its own
  account default NAME use it where no account is chosen and no rule applies
  account key NAME     enter its API key again (--key-stdin, or asked for)
  account export FILE  write the accounts and rules to FILE, without any key
  account import FILE  add the accounts of FILE, asking for each one&apos;s key on a terminal
  account rule add HOST NAME  shorten links of HOST (example.org, or *.example.org for
                       it and the hosts under it) with account NAME (--domain D)
  account rule remove HOST  forget the rule for HOST
  --account NAME       (shorten, expand, link, history sync) use account NAME, whatever the
                       rules say
</source>
        <translation>  account add NAME     добавить ещё одну учётную запись (можно две одного сервиса); её ключ —
                       из первой строки stdin с --key-stdin или запрашивается в терминале
  account list         учётные записи (по умолчанию отмечена *) и правила (--json)
  account remove NAME  забыть учётную запись (не используемую по умолчанию) и её правила
  account rename OLD NEW  переименовать; её ссылки и правила остаются за ней
  account default NAME использовать её, когда запись не выбрана и правило не подходит
  account key NAME     ввести её API-ключ заново (--key-stdin или по запросу)
  account export FILE  записать учётные записи и правила в FILE, без ключей
  account import FILE  добавить учётные записи из FILE, спрашивая ключ каждой в терминале
  account rule add HOST NAME  сокращать ссылки HOST (example.org или *.example.org для
                       него и хостов под ним) через учётную запись NAME (--domain D)
  account rule remove HOST  забыть правило для HOST
  --account NAME       (shorten, expand, link, history sync) использовать учётную запись NAME,
                       что бы ни говорили правила
</translation>
    </message>
    <message>
        <source>it was made with the account %1, not %2</source>
        <translation>она создана учётной записью %1, а не %2</translation>
    </message>
    <message>
        <source>no account is called %1 (there are: %2)</source>
        <translation>нет учётной записи с именем %1 (есть: %2)</translation>
    </message>
    <message>
        <source>bulk takes one FILE at most: %1</source>
        <translation>bulk принимает не больше одного ФАЙЛА: %1</translation>
    </message>
    <message>
        <source>  bulk [FILE]          open the window that shortens many links at once, with the list in
                       FILE (text, CSV or TSV) when given, in the running Snipwell if any
</source>
        <translation>  bulk [FILE]          открыть окно, которое сокращает много ссылок сразу, со списком из
                       FILE (текст, CSV или TSV), если он указан; в запущенном Snipwell, если есть
</translation>
    </message>
    <message>
        <source>warning: the name %1 looks like the account %2 but is not it</source>
        <translation>предупреждение: имя %1 похоже на учётную запись %2, но это не она</translation>
    </message>
    <message>
        <source>API key for %1, sent to %2 (Enter for none): </source>
        <translation>Ключ API для %1, отправляется на %2 (Enter — без ключа): </translation>
    </message>
    <message>
        <source>%1 adds the rule %2 -&gt; %3</source>
        <translation>%1 добавляет правило %2 -&gt; %3</translation>
    </message>
    <message>
        <source>Add these %1 rules? [y/N] </source>
        <translation>Добавить эти правила (%1)? [y/N] </translation>
    </message>
    <message>
        <source>no rule was added</source>
        <translation>ни одно правило не добавлено</translation>
    </message>
    <message>
        <source>%1: enter it in Pref, or set an account up from here: snipwell account add NAME --service ID --key-stdin, then snipwell account default NAME</source>
        <translation>%1: введите его в Опциях или настройте учётную запись отсюда: snipwell account add ИМЯ --service ID --key-stdin, затем snipwell account default ИМЯ</translation>
    </message>
    <message>
        <source>Links listed: %1 of %2…</source>
        <translation>Получено ссылок: %1 из %2…</translation>
    </message>
    <message>
        <source>Links listed: %1…</source>
        <translation>Получено ссылок: %1…</translation>
    </message>
    <message>
        <source>(every form of the command)</source>
        <translation>(все формы команды)</translation>
    </message>
</context>
<context>
    <name>desktop::GlobalShortcut</name>
    <message>
        <source>The shortcut %1 has neither Ctrl, Alt nor Super: a key alone (a function key too) would be taken from every program it is typed into.</source>
        <translation>В сочетании %1 нет ни Ctrl, ни Alt, ни Super: одиночная клавиша (и функциональная тоже) была бы отнята у всех программ, в которых её нажимают.</translation>
    </message>
    <message>
        <source>Global shortcuts are not available on this desktop, so %1 cannot be used.</source>
        <translation>Глобальные сочетания клавиш на этом рабочем столе недоступны, поэтому %1 использовать нельзя.</translation>
    </message>
    <message>
        <source>The shortcut %1 uses a key this keyboard does not have.</source>
        <translation>В сочетании %1 есть клавиша, которой нет на этой клавиатуре.</translation>
    </message>
    <message>
        <source>The shortcut %1 is already used by another copy of Snipwell.</source>
        <translation>Сочетание %1 уже занято другой копией Snipwell.</translation>
    </message>
    <message>
        <source>The shortcut %1 is already taken by another program.</source>
        <translation>Сочетание %1 уже занято другой программой.</translation>
    </message>
</context>
<context>
    <name>desktop::PortalShortcut</name>
    <message>
        <source>the desktop asked, and the shortcut was cancelled</source>
        <translation>рабочий стол спросил, и сочетание было отменено</translation>
    </message>
    <message>
        <source>the desktop refused the shortcut</source>
        <translation>рабочий стол отказался назначить сочетание</translation>
    </message>
    <message>
        <source>there is no session bus</source>
        <translation>нет сеансовой шины D-Bus</translation>
    </message>
    <message>
        <source>the desktop portal did not answer (%1)</source>
        <translation>портал рабочего стола не ответил (%1)</translation>
    </message>
    <message>
        <source>the desktop portal opened no session</source>
        <translation>портал рабочего стола не открыл сеанс</translation>
    </message>
    <message>
        <source>the helper that talks to the desktop portal did not start</source>
        <translation>не запустился помощник для связи с порталом рабочего стола</translation>
    </message>
</context>
<context>
    <name>engine</name>
    <message>
        <source>The server answered %1: the key was not accepted (%2)</source>
        <translation>Сервер ответил %1: ключ не принят (%2)</translation>
    </message>
    <message>
        <source>The server answered %1: the key was not accepted</source>
        <translation>Сервер ответил %1: ключ не принят</translation>
    </message>
    <message>
        <source>The server answered %1: there is no such service at that address — is the server address right?</source>
        <translation>Сервер ответил %1: по этому адресу нет такого сервиса — верен ли адрес сервера?</translation>
    </message>
    <message>
        <source>The server answered %1: a fault on the server</source>
        <translation>Сервер ответил %1: сбой на сервере</translation>
    </message>
    <message>
        <source>The server answered %1, a redirect that is not followed — is the server address right (http or https)?</source>
        <translation>Сервер ответил %1 — переадресацией, по которой программа не идёт; верен ли адрес сервера (http или https)?</translation>
    </message>
    <message>
        <source>The server answered %1</source>
        <translation>Сервер ответил %1</translation>
    </message>
    <message>
        <source>The answer is not one this service gives: the address may be another service&apos;s</source>
        <translation>Такой ответ этот сервис не даёт: возможно, адрес принадлежит другому сервису</translation>
    </message>
    <message>
        <source>the keyword could not be set (%1). The link was made without it: %2</source>
        <translation>ключевое слово задать не удалось (%1). Ссылка создана без него: %2</translation>
    </message>
    <message>
        <source>%1. The link was made without the keyword: %2</source>
        <translation>%1. Ссылка создана без ключевого слова: %2</translation>
    </message>
    <message>
        <source>the keyword could not be set</source>
        <translation>ключевое слово задать не удалось</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
    <message>
        <source>Something went wrong :)</source>
        <translation>Что-то пошло не так :)</translation>
    </message>
    <message>
        <source>The login or the API key holds a control character, such as a line break</source>
        <translation>В логине или API-ключе есть управляющий символ, например перевод строки</translation>
    </message>
    <message>
        <source>its default server</source>
        <translation>его сервер по умолчанию</translation>
    </message>
    <message>
        <source>The key was entered for %1, and %2 now sends to %3; confirm the key for it in Pref</source>
        <translation>Ключ был введён для %1, а %2 теперь отправляет на %3; подтвердите ключ для него в Pref</translation>
    </message>
    <message>
        <source>%1 needs the address of your server</source>
        <translation>%1 требует адрес вашего сервера</translation>
    </message>
    <message>
        <source>The server &quot;%1&quot; is not an http or https address with a host (and no user name, blanks or query)</source>
        <translation>Сервер «%1» — не адрес http или https с именем узла (без имени пользователя, пробелов и параметров запроса)</translation>
    </message>
    <message>
        <source>This version does not know the service</source>
        <translation>Эта версия не знает такого сервиса</translation>
    </message>
    <message>
        <source>There is no key to test yet</source>
        <translation>Ключа для проверки пока нет</translation>
    </message>
    <message>
        <source>There is no key to test yet — %1</source>
        <translation>Ключа для проверки пока нет — %1</translation>
    </message>
    <message>
        <source>The server at %1 answers; this service checks the key only when a link is made</source>
        <translation>Сервер %1 отвечает; ключ этот сервис проверяет только при создании ссылки</translation>
    </message>
    <message>
        <source>The server at %1 answers</source>
        <translation>Сервер %1 отвечает</translation>
    </message>
    <message>
        <source>It works: the server answered and accepted the key</source>
        <translation>Работает: сервер ответил и принял ключ</translation>
    </message>
    <message>
        <source>The keyword %1 is taken: choose another (%2: %3)</source>
        <translation>Ключевое слово %1 занято: выберите другое (%2: %3)</translation>
    </message>
    <message>
        <source>The settings in %1 are not used: %2. Snipwell starts without them, and does not save there.</source>
        <translation>Настройки в %1 не используются: %2. Snipwell запускается без них и туда не сохраняет.</translation>
    </message>
    <message>
        <source>The settings in %1 cannot be used as they are: %2. Nothing is sent until they are set right in Pref.</source>
        <translation>Настройки в %1 нельзя использовать как есть: %2. Ничего не отправляется, пока они не исправлены в Опциях.</translation>
    </message>
    <message>
        <source>The API key in %1 is not used: %2.</source>
        <translation>API-ключ в %1 не используется: %2.</translation>
    </message>
    <message>
        <source>The API key in %1 cannot be opened now: %2. It is kept unchanged; entering the key again in Pref replaces it.</source>
        <translation>API-ключ в %1 сейчас не открыть: %2. Он хранится без изменений; новый ввод ключа в Опциях заменит его.</translation>
    </message>
    <message>
        <source>pref.xml names the link service &quot;%1&quot;, which this version does not know. Nothing is sent until a service is chosen in Pref.</source>
        <translation>В pref.xml указан сервис ссылок «%1», которого эта версия не знает. Ничего не отправляется, пока сервис не выбран в Опциях.</translation>
    </message>
    <message>
        <source>The settings cannot be used as they are: %1. Nothing is sent until they are set right in Pref.</source>
        <translation>Настройки нельзя использовать как есть: %1. Ничего не отправляется, пока они не исправлены в Опциях.</translation>
    </message>
    <message>
        <source>%1 needs an API key</source>
        <translation>%1 требует API-ключ</translation>
    </message>
    <message>
        <source>%1: enter it in Pref.</source>
        <translation>%1: введите его в Опциях.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>Не удаётся записать %1: %2</translation>
    </message>
    <message>
        <source>No imported service is called %1</source>
        <translation>Нет импортированного сервиса с именем %1</translation>
    </message>
    <message>
        <source>Cannot remove %1: %2</source>
        <translation>Не удаётся удалить %1: %2</translation>
    </message>
    <message>
        <source>Not a web link: %1</source>
        <translation>Не веб-ссылка: %1</translation>
    </message>
    <message>
        <source>The service says it leads to an address that is not a web link, which is not opened: %1</source>
        <translation>Сервис сообщает, что она ведёт на адрес, который не является веб-ссылкой; он не открывается: %1</translation>
    </message>
    <message>
        <source>No answer within %1</source>
        <translation>Нет ответа за %1</translation>
    </message>
    <message>
        <source>the way took more than %1 in all, after %2 redirects</source>
        <translation>путь занял больше %1, после переадресаций: %2</translation>
    </message>
    <message>
        <source>It was not checked further: %1</source>
        <translation>Дальше не проверялось: %1</translation>
    </message>
    <message>
        <source>The redirects go round in a loop, back to %1</source>
        <translation>Переадресации идут по кругу, обратно на %1</translation>
    </message>
    <message>
        <source>More than %1 redirects; stopped at %2</source>
        <translation>Больше %1 переадресаций; остановлено на %2</translation>
    </message>
    <message>
        <source>It does not redirect: %1 answers %2 itself</source>
        <translation>Переадресации нет: %1 сам отвечает %2</translation>
    </message>
    <message>
        <source>It leads to an address that is not a web link, which is not opened: %1</source>
        <translation>Она ведёт на адрес, который не является веб-ссылкой; он не открывается: %1</translation>
    </message>
    <message>
        <source>Cannot create %1: %2</source>
        <translation>Не удаётся создать %1: %2</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>Не удаётся открыть %1: %2</translation>
    </message>
    <message>
        <source>The history %1 cannot be used (%2) and cannot be moved aside: %3</source>
        <translation>Историю %1 нельзя использовать (%2), и её не удаётся отложить в сторону: %3</translation>
    </message>
    <message>
        <source>The history %1 could not be used (%2). It was kept as %3, and a new history was started.</source>
        <translation>Историю %1 не удалось использовать (%2). Она сохранена как %3, и начата новая история.</translation>
    </message>
    <message>
        <source>The history %1 cannot be used now: %2</source>
        <translation>Историю %1 сейчас нельзя использовать: %2</translation>
    </message>
    <message>
        <source>This link was made with another service or server than Pref&apos;s; nothing is sent for it.</source>
        <translation>Эта ссылка создана другим сервисом или сервером, чем указан в Опциях; для неё ничего не отправляется.</translation>
    </message>
    <message>
        <source>%1 does not let a link be changed or deleted.</source>
        <translation>%1 не позволяет изменять или удалять ссылки.</translation>
    </message>
    <message>
        <source>Nothing to change.</source>
        <translation>Нечего менять.</translation>
    </message>
    <message>
        <source>%1 cannot change a link&apos;s long link.</source>
        <translation>%1 не умеет менять длинную ссылку.</translation>
    </message>
    <message>
        <source>%1 cannot change a link&apos;s keyword.</source>
        <translation>%1 не умеет менять ключевое слово ссылки.</translation>
    </message>
    <message>
        <source>%1 cannot change a link&apos;s title.</source>
        <translation>%1 не умеет менять заголовок ссылки.</translation>
    </message>
    <message>
        <source>%1 keeps no tags.</source>
        <translation>%1 не хранит метки.</translation>
    </message>
    <message>
        <source>%1 sets no expiry.</source>
        <translation>%1 не задаёт срок действия.</translation>
    </message>
    <message>
        <source>%1 sets no visit limit.</source>
        <translation>%1 не задаёт предел переходов.</translation>
    </message>
    <message>
        <source>%1 keeps no passwords for links.</source>
        <translation>%1 не хранит пароли для ссылок.</translation>
    </message>
    <message>
        <source>The long link must be an http or https address.</source>
        <translation>Длинная ссылка должна быть адресом http или https.</translation>
    </message>
    <message>
        <source>A field holds a control character, such as a line break or a tab.</source>
        <translation>Поле содержит управляющий символ, например перевод строки или табуляцию.</translation>
    </message>
    <message>
        <source>A tag cannot be empty.</source>
        <translation>Метка не может быть пустой.</translation>
    </message>
    <message>
        <source>An expiry or a visit limit cannot be negative.</source>
        <translation>Срок действия или предел переходов не может быть отрицательным.</translation>
    </message>
    <message>
        <source>The QR code could not be made</source>
        <translation>Не удалось создать QR-код</translation>
    </message>
    <message>
        <source>The text is too long for a QR code</source>
        <translation>Текст слишком длинный для QR-кода</translation>
    </message>
    <message>
        <source>%1 at its default server</source>
        <translation>%1 на его сервере по умолчанию</translation>
    </message>
    <message>
        <source>%1 at %2</source>
        <translation>%1 на %2</translation>
    </message>
    <message>
        <source>It was entered for %1, and pref.xml now names %2. Nothing is sent with it until you confirm the service and the server in Pref with OK</source>
        <translation>Он был введён для %1, а в pref.xml теперь указан %2. С ним ничего не отправляется, пока вы не подтвердите сервис и сервер в Опциях кнопкой OK</translation>
    </message>
    <message>
        <source>The settings are not saved: %1</source>
        <translation>Настройки не сохранены: %1</translation>
    </message>
    <message>
        <source>The settings are not saved in %1: %2</source>
        <translation>Настройки не сохранены в %1: %2</translation>
    </message>
    <message>
        <source>The link service &quot;%1&quot; is not known to this version</source>
        <translation>Сервис ссылок «%1» неизвестен этой версии</translation>
    </message>
    <message>
        <source>The keyword, title or domain holds a control character, such as a line break</source>
        <translation>Ключевое слово, заголовок или домен содержит управляющий символ, например перевод строки</translation>
    </message>
    <message>
        <source>%1 does not take a keyword</source>
        <translation>%1 не принимает ключевое слово</translation>
    </message>
    <message>
        <source>%1 does not keep a title</source>
        <translation>%1 не хранит заголовок</translation>
    </message>
    <message>
        <source>%1 has no domains to choose from</source>
        <translation>У %1 нет доменов на выбор</translation>
    </message>
    <message>
        <source>A tag is empty or holds a control character</source>
        <translation>Метка пуста или содержит управляющий символ</translation>
    </message>
    <message>
        <source>The password holds a control character, such as a line break</source>
        <translation>Пароль содержит управляющий символ, например перевод строки</translation>
    </message>
    <message>
        <source>%1 keeps no tags</source>
        <translation>%1 не хранит метки</translation>
    </message>
    <message>
        <source>%1 sets no expiry</source>
        <translation>%1 не задаёт срок действия</translation>
    </message>
    <message>
        <source>The expiry is not in the future</source>
        <translation>Срок действия не в будущем</translation>
    </message>
    <message>
        <source>%1 sets no visit limit</source>
        <translation>%1 не задаёт предел переходов</translation>
    </message>
    <message>
        <source>A visit limit cannot be negative</source>
        <translation>Предел переходов не может быть отрицательным</translation>
    </message>
    <message>
        <source>%1 keeps no passwords for links</source>
        <translation>%1 не хранит пароли для ссылок</translation>
    </message>
    <message>
        <source>Bitly changes only a link&apos;s long link, title and tags</source>
        <translation>Bitly меняет у ссылки только длинную ссылку, заголовок и метки</translation>
    </message>
    <message>
        <source>Bitly takes a keyword of letters, digits, &quot;_&quot; and &quot;-&quot;</source>
        <translation>Bitly принимает ключевое слово из букв, цифр, «_» и «-»</translation>
    </message>
    <message>
        <source>Kutt keeps no tags</source>
        <translation>Kutt не хранит метки</translation>
    </message>
    <message>
        <source>Kutt sets no visit limits</source>
        <translation>Kutt не задаёт пределы переходов</translation>
    </message>
    <message>
        <source>Kutt cannot remove a link&apos;s description, only change it</source>
        <translation>Kutt не умеет удалять описание ссылки, только менять его</translation>
    </message>
    <message>
        <source>Kutt cannot remove a link&apos;s expiry, only change it</source>
        <translation>Kutt не умеет удалять срок действия ссылки, только менять его</translation>
    </message>
    <message>
        <source>Kutt needs a keyword for the link</source>
        <translation>Kutt нужно ключевое слово для ссылки</translation>
    </message>
    <message>
        <source>Kutt cannot remove a link&apos;s password here</source>
        <translation>Kutt не умеет удалять пароль ссылки здесь</translation>
    </message>
    <message>
        <source>Kutt takes a keyword of 1 to 64 letters, digits, &quot;_&quot; and &quot;-&quot;</source>
        <translation>Kutt принимает ключевое слово из 1–64 букв, цифр, «_» и «-»</translation>
    </message>
    <message>
        <source>Shlink cannot change a link&apos;s keyword</source>
        <translation>Shlink не умеет менять ключевое слово ссылки</translation>
    </message>
    <message>
        <source>Shlink keeps no passwords for links</source>
        <translation>Shlink не хранит пароли для ссылок</translation>
    </message>
    <message>
        <source>An account needs a name</source>
        <translation>Учётной записи нужно имя</translation>
    </message>
    <message>
        <source>An account&apos;s name cannot hold a control character, such as a line break</source>
        <translation>Имя учётной записи не может содержать управляющий символ, например перевод строки</translation>
    </message>
    <message>
        <source>An account&apos;s name can be %1 characters long at most</source>
        <translation>Имя учётной записи может быть не длиннее %1 символов</translation>
    </message>
    <message>
        <source>A rule needs a host, such as example.org or *.example.org</source>
        <translation>Правилу нужен хост, например example.org или *.example.org</translation>
    </message>
    <message>
        <source>The rule %1 matches every host: make its account the default instead</source>
        <translation>Правило %1 подходит к любому хосту: лучше сделайте его учётную запись используемой по умолчанию</translation>
    </message>
    <message>
        <source>The rule %1 is not a host name such as example.org or *.example.org (no scheme, port or path)</source>
        <translation>Правило %1 — не имя хоста вроде example.org или *.example.org (без схемы, порта и пути)</translation>
    </message>
    <message>
        <source>No account is called %1</source>
        <translation>Нет учётной записи с именем %1</translation>
    </message>
    <message>
        <source>An account is called %1 already</source>
        <translation>Учётная запись с именем %1 уже есть</translation>
    </message>
    <message>
        <source>%1 is the default account: make another one the default first</source>
        <translation>%1 — учётная запись по умолчанию: сначала сделайте такой другую</translation>
    </message>
    <message>
        <source>The default account cannot change while a key cannot be opened: enter it again first</source>
        <translation>Учётную запись по умолчанию нельзя сменить, пока ключ не открывается: сначала введите его заново</translation>
    </message>
    <message>
        <source>There is a rule for %1 already</source>
        <translation>Правило для %1 уже есть</translation>
    </message>
    <message>
        <source>There is no rule for %1</source>
        <translation>Правила для %1 нет</translation>
    </message>
    <message>
        <source>The account %1 that made this link now sends to another service or server; nothing is sent for it.</source>
        <translation>Учётная запись %1, создавшая эту ссылку, теперь отправляет на другой сервис или сервер; для неё ничего не отправляется.</translation>
    </message>
    <message>
        <source>The account that made this link is gone; nothing is sent for it.</source>
        <translation>Учётной записи, создавшей эту ссылку, больше нет; для неё ничего не отправляется.</translation>
    </message>
    <message>
        <source>another account is called so</source>
        <translation>так называется другая учётная запись</translation>
    </message>
    <message>
        <source>another account has its id</source>
        <translation>у другой учётной записи тот же идентификатор</translation>
    </message>
    <message>
        <source>The account &quot;%1&quot; in pref.xml is not used (%2); it is kept in the file as it is.</source>
        <translation>Учётная запись «%1» в pref.xml не используется (%2); она остаётся в файле как есть.</translation>
    </message>
    <message>
        <source>The API key of the account &quot;%1&quot; cannot be used: %2. It is kept unchanged; entering the key again replaces it.</source>
        <translation>API-ключ учётной записи «%1» нельзя использовать: %2. Он хранится без изменений; новый ввод ключа заменит его.</translation>
    </message>
    <message>
        <source>it was entered for another account, service or server</source>
        <translation>он был введён для другой учётной записи, сервиса или сервера</translation>
    </message>
    <message>
        <source>The other accounts in %1 cannot be read (%2): only the default account is used, and the settings are not saved over them until the file is mended.</source>
        <translation>Другие учётные записи в %1 не читаются (%2): используется только учётная запись по умолчанию, и настройки не сохраняются поверх них, пока файл не исправлен.</translation>
    </message>
    <message>
        <source>The settings are not saved: the other accounts in %1 cannot be read (%2), and saving would lose them</source>
        <translation>Настройки не сохранены: другие учётные записи в %1 не читаются (%2), и сохранение потеряло бы их</translation>
    </message>
    <message>
        <source>The rule for %1 in %2 names an account that is gone; it routes nothing until it is changed.</source>
        <translation>Правило для %1 в %2 указывает на учётную запись, которой больше нет; оно ничего не направляет, пока его не изменят.</translation>
    </message>
    <message>
        <source>The list is not UTF-8; it was read as Latin-1</source>
        <translation>Список не в UTF-8; он прочитан как Latin-1</translation>
    </message>
    <message>
        <source>This is not a list of links: it holds bytes that are not text (a picture, an archive, a document?). Save the list as plain text, CSV or TSV.</source>
        <translation>Это не список ссылок: в нём есть байты, которые не являются текстом (картинка, архив, документ?). Сохраните список как простой текст, CSV или TSV.</translation>
    </message>
    <message>
        <source>A quote opened on line %1 is never closed</source>
        <translation>Кавычка, открытая в строке %1, нигде не закрыта</translation>
    </message>
    <message>
        <source>Line %1 is longer than %2 KiB: not a link</source>
        <translation>Строка %1 длиннее %2 КиБ: это не ссылка</translation>
    </message>
    <message>
        <source>The column &quot;%1&quot; is not one Snipwell reads; it is left out</source>
        <translation>Столбец «%1» Snipwell не читает; он пропущен</translation>
    </message>
    <message>
        <source>Line %1 holds nothing but separators</source>
        <translation>В строке %1 одни разделители</translation>
    </message>
    <message>
        <source>The list holds more than %1 rows: split it, and open each part on its own</source>
        <translation>В списке больше %1 строк: разделите его и откройте каждую часть отдельно</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2</source>
        <translation>%1 не читается: %2</translation>
    </message>
    <message>
        <source>%1 is %2 MB; a list of at most %3 MB is read. Split it, and open each part on its own</source>
        <translation>%1 занимает %2 МБ; читается список не больше %3 МБ. Разделите его и откройте каждую часть отдельно</translation>
    </message>
    <message>
        <source>The expiry &quot;%1&quot; is not a time from now (90m, 12h, 7d, 2w), a date (2026-12-31) or a time (2026-12-31T18:00)</source>
        <translation>Срок действия «%1» — не промежуток от текущего момента (90m, 12h, 7d, 2w), не дата (2026-12-31) и не время (2026-12-31T18:00)</translation>
    </message>
    <message>
        <source>Not one web link</source>
        <translation>Не одна веб-ссылка</translation>
    </message>
    <message>
        <source>The service asks &quot;%1&quot; of each link: shorten such links one at a time</source>
        <translation>Сервис спрашивает «%1» для каждой ссылки: сокращайте такие ссылки по одной</translation>
    </message>
    <message>
        <source>The same as row %1</source>
        <translation>То же, что строка %1</translation>
    </message>
    <message>
        <source>Row %1 asks for the keyword %2 too</source>
        <translation>Строка %1 тоже просит ключевое слово %2</translation>
    </message>
    <message>
        <source>The request could not be sent</source>
        <translation>Запрос не удалось отправить</translation>
    </message>
    <message>
        <source>The service returned no short link</source>
        <translation>Сервис не вернул короткую ссылку</translation>
    </message>
    <message>
        <source>The message is longer than %1 MB</source>
        <translation>Сообщение длиннее %1 МБ</translation>
    </message>
    <message>
        <source>The answer is longer than %1 MB; ask for fewer links</source>
        <translation>Ответ длиннее %1 МБ; запросите меньше ссылок</translation>
    </message>
    <message>
        <source>The running Snipwell did not answer; look in its history</source>
        <translation>Запущенный Snipwell не ответил; посмотрите в его истории</translation>
    </message>
    <message>
        <source>Snipwell answers only its own browser extension</source>
        <translation>Snipwell отвечает только своему расширению для браузера</translation>
    </message>
    <message>
        <source>The request is not a JSON object</source>
        <translation>Запрос — не объект JSON</translation>
    </message>
    <message>
        <source>The request names no action</source>
        <translation>В запросе не указано действие</translation>
    </message>
    <message>
        <source>Snipwell does not know the action &quot;%1&quot;</source>
        <translation>Snipwell не знает действия «%1»</translation>
    </message>
    <message>
        <source>A member of the request is not a string</source>
        <translation>Поле запроса — не строка</translation>
    </message>
    <message>
        <source>The request gives no link</source>
        <translation>В запросе нет ссылки</translation>
    </message>
    <message>
        <source>Snipwell is still busy with another link; try again</source>
        <translation>Snipwell ещё занят другой ссылкой; попробуйте снова</translation>
    </message>
    <message>
        <source>This is not a web link: %1</source>
        <translation>Это не веб-ссылка: %1</translation>
    </message>
    <message>
        <source>There is no account called &quot;%1&quot;</source>
        <translation>Нет учётной записи «%1»</translation>
    </message>
    <message>
        <source>This service asks questions before each link: shorten such links in the Snipwell window</source>
        <translation>Этот сервис задаёт вопросы перед каждой ссылкой: сокращайте такие ссылки в окне Snipwell</translation>
    </message>
    <message>
        <source>The list is not UTF-8; it was read as Windows-1252</source>
        <translation>Список не в UTF-8; он прочитан как Windows-1252</translation>
    </message>
    <message>
        <source>lines %1–%2 read as one row: a quoted field holds line breaks</source>
        <translation>строки %1–%2 прочитаны как одна: поле в кавычках содержит переводы строк</translation>
    </message>
    <message>
        <source>the list is not UTF-8, so this host&apos;s letters are a guess: check it</source>
        <translation>список не в UTF-8, поэтому буквы этого хоста угаданы: проверьте его</translation>
    </message>
    <message>
        <source>What Pref changed in the account %1 is not kept: another program removed the account meanwhile</source>
        <translation>Изменения учётной записи %1 в настройках не сохранены: другая программа тем временем её удалила</translation>
    </message>
    <message>
        <source>The key entered is not kept: another program removed its account meanwhile</source>
        <translation>Введённый ключ не сохранён: другая программа тем временем удалила его учётную запись</translation>
    </message>
    <message>
        <source>The link holds a character that is not shown (a control character, a direction mark or a zero-width space)</source>
        <translation>В ссылке есть невидимый символ (управляющий символ, знак направления или пробел нулевой ширины)</translation>
    </message>
    <message>
        <source>The account %1 is not added: %2</source>
        <translation>Учётная запись %1 не добавлена: %2</translation>
    </message>
    <message>
        <source>The account is not renamed to %1: another program removed it meanwhile</source>
        <translation>Учётная запись не переименована в %1: другая программа тем временем её удалила</translation>
    </message>
    <message>
        <source>The default account is not changed: another program removed the account chosen meanwhile</source>
        <translation>Учётная запись по умолчанию не изменена: другая программа тем временем удалила выбранную</translation>
    </message>
    <message>
        <source>The rule for %1 is not added: another program removed its account meanwhile</source>
        <translation>Правило для %1 не добавлено: другая программа тем временем удалила его учётную запись</translation>
    </message>
    <message>
        <source>no domains of its own</source>
        <translation>собственных доменов нет</translation>
    </message>
    <message numerus="yes">
        <source>%n domain(s)</source>
        <translation>
            <numerusform>%n домен</numerusform>
            <numerusform>%n домена</numerusform>
            <numerusform>%n доменов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n link(s) on the server</source>
        <translation>
            <numerusform>%n ссылка на сервере</numerusform>
            <numerusform>%n ссылки на сервере</numerusform>
            <numerusform>%n ссылок на сервере</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>engine::services</name>
    <message>
        <source>Bitly, API v3 (login and API key)</source>
        <translation>Bitly, API v3 (логин и API-ключ)</translation>
    </message>
    <message>
        <source>Your account:</source>
        <translation>Your account:</translation>
    </message>
    <message>
        <source>API Key</source>
        <translation>API Key</translation>
    </message>
    <message>
        <source>Bitly switched API v3 off in 2020: choose &quot;Bitly (access token)&quot; above instead</source>
        <translation>Bitly отключил API v3 в 2020 году: выберите выше «Bitly (токен доступа)»</translation>
    </message>
    <message>
        <source>Bitly (access token)</source>
        <translation>Bitly (токен доступа)</translation>
    </message>
    <message>
        <source>Bitly: Settings → Developer settings → API → Generate token</source>
        <translation>В Bitly: Settings → Developer settings → API → Generate token</translation>
    </message>
    <message>
        <source>YOURLS admin: Tools → Secure passwordless API call (the signature token)</source>
        <translation>Админка YOURLS: Tools → Secure passwordless API call (токен подписи)</translation>
    </message>
    <message>
        <source>On the Shlink server: shlink api-key:generate</source>
        <translation>На сервере Shlink: shlink api-key:generate</translation>
    </message>
    <message>
        <source>Kutt: Settings → API → Create key</source>
        <translation>В Kutt: Settings → API → Create key</translation>
    </message>
    <message>
        <source>Key (sent as the %1 header):</source>
        <translation>Ключ (передаётся в заголовке %1):</translation>
    </message>
    <message>
        <source>Key (sent as the %1 parameter):</source>
        <translation>Ключ (передаётся в параметре %1):</translation>
    </message>
    <message>
        <source>Key (sent as the %1 field):</source>
        <translation>Ключ (передаётся в поле %1):</translation>
    </message>
    <message>
        <source>Access token:</source>
        <translation>Токен доступа:</translation>
    </message>
    <message>
        <source>Username (optional):</source>
        <translation>Имя пользователя (необязательно):</translation>
    </message>
    <message>
        <source>Signature token or password:</source>
        <translation>Токен подписи или пароль:</translation>
    </message>
    <message>
        <source>API key:</source>
        <translation>API-ключ:</translation>
    </message>
</context>
<context>
    <name>sys::HttpClient</name>
    <message>
        <source>the server</source>
        <translation>сервер</translation>
    </message>
    <message>
        <source>Could not find the server %1 (the name does not resolve) — is the address right?</source>
        <translation>Сервер %1 не найден (имя не разрешается) — верен ли адрес?</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>в соединении отказано</translation>
    </message>
    <message>
        <source>no route to the host</source>
        <translation>нет маршрута до узла</translation>
    </message>
    <message>
        <source>the network is unreachable</source>
        <translation>сеть недоступна</translation>
    </message>
    <message>
        <source>no reply</source>
        <translation>нет ответа</translation>
    </message>
    <message>
        <source>no connection</source>
        <translation>нет соединения</translation>
    </message>
    <message>
        <source>Could not reach %1 (%2) — is the server running?</source>
        <translation>Не удалось связаться с %1 (%2) — запущен ли сервер?</translation>
    </message>
    <message>
        <source>Could not reach %1 within %2 — is the server running, and the address right?</source>
        <translation>Не удалось связаться с %1 за %2 — запущен ли сервер и верен ли адрес?</translation>
    </message>
    <message>
        <source>No answer from %1 within %2</source>
        <translation>Нет ответа от %1 за %2</translation>
    </message>
    <message>
        <source>The certificate of %1 is not trusted</source>
        <translation>Сертификату %1 нет доверия</translation>
    </message>
    <message>
        <source>No secure connection to %1 could be made (%2)</source>
        <translation>Не удалось установить защищённое соединение с %1 (%2)</translation>
    </message>
    <message>
        <source>%1 sent the request on too many times</source>
        <translation>%1 переадресовал запрос слишком много раз</translation>
    </message>
    <message>
        <source>%1 sent the request on to an address that is not http or https</source>
        <translation>%1 переадресовал запрос на адрес не http и не https</translation>
    </message>
    <message>
        <source>The connection to %1 broke off before the answer was in</source>
        <translation>Соединение с %1 оборвалось до получения ответа</translation>
    </message>
    <message>
        <source>The exchange with %1 failed</source>
        <translation>Обмен данными с %1 не удался</translation>
    </message>
</context>
</TS>
