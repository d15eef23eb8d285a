/*
 * Gives each node type one shared QString constant, so code that picks behaviour by type compares
 * against a name instead of repeating the text. Being inline variables, they exist once across all
 * translation units that include the header. WorkflowNode::fromMap reads a node's type as plain
 * text and does not check it against these ids, so a node with another id still loads.
 */
#pragma once

#include <QString>

// The catalog's node type ids, as stored in workflow files. Engine dispatch,
// the automation service and the settings panel compare against these.
namespace vantrell::node_types {

// Changing the quoted text stops nodes in already saved files from matching; renaming the constant
// leaves them unaffected.
inline const QString folderWatcher = QStringLiteral("folder_watcher");
inline const QString fileWatcher = QStringLiteral("file_watcher");
inline const QString cronTrigger = QStringLiteral("cron_trigger");
inline const QString imapTrigger = QStringLiteral("imap_trigger");
inline const QString delayTimer = QStringLiteral("delay_timer");
inline const QString conditionRouter = QStringLiteral("condition_router");
inline const QString switchRouter = QStringLiteral("switch_router");
inline const QString sqlQuery = QStringLiteral("sql_query");
inline const QString readFile = QStringLiteral("read_file");
inline const QString textInput = QStringLiteral("text_input");
inline const QString saveFile = QStringLiteral("save_file");
inline const QString dataConverter = QStringLiteral("data_converter");
inline const QString jsonExtractor = QStringLiteral("json_extractor");
inline const QString regexExtractor = QStringLiteral("regex_extractor");
inline const QString httpRequest = QStringLiteral("http_request");
inline const QString ldapQuery = QStringLiteral("ldap_query");
inline const QString sendEmail = QStringLiteral("send_email");
inline const QString llmAgent = QStringLiteral("llm_agent");
inline const QString ragImport = QStringLiteral("rag_import");
inline const QString ragSearch = QStringLiteral("rag_search");
inline const QString autoAgent = QStringLiteral("auto_agent");
inline const QString osScript = QStringLiteral("os_script");

}  // namespace vantrell::node_types
