// Which task prefixes an embedding model gets, by its architecture and the
// names its file (or a server) gives it.

#include "ai/embedding_prefixes.h"

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

TEST(EmbeddingPrefixesTest, KnownFamiliesGetTheirPrefixesAndEveryOtherModelNone) {
  const EmbeddingPrefixes nomic{"search_query: ", "search_document: "};
  const EmbeddingPrefixes e5{"query: ", "passage: "};
  const EmbeddingPrefixes e5Instruct{
      "Instruct: Given a web search query, retrieve relevant passages that answer the query\nQuery: ", ""};
  const EmbeddingPrefixes none;
  struct Case {
    const char* architecture;
    const char* name;
    EmbeddingPrefixes expected;
  };
  const Case cases[] = {
      // nomic's own architectures, whatever the file calls itself
      {"nomic-bert", "", nomic},
      {"nomic-bert", "some finetune", nomic},
      {"nomic-bert-moe", "Nomic Embed Text V2 Moe", nomic},
      {"NOMIC-BERT", "", nomic},
      // a nomic model converted under another architecture, known by its name
      {"bert", "nomic-embed-text-v1.5", nomic},
      {"bert", "Nomic Embed Text", nomic},
      {"", "nomic-ai/nomic-embed-text-v1.5", nomic},
      // other nomic models are not text embedders with these prefixes
      {"qwen2", "nomic-embed-code", none},
      // e5 by the word "e5" in any spelling of the name
      {"bert", "multilingual-e5-small", e5},
      {"bert", "E5 Large v2", e5},
      {"xlm-roberta", "intfloat/e5-base_v2", e5},
      // name and basename as a file gives them, joined
      {"bert", "Multilingual E5 Small multilingual-e5", e5},
      // e5's instruct variants take an instruction, and nothing before passages
      {"bert", "multilingual-e5-large-instruct", e5Instruct},
      {"llama", "Multilingual E5 Large Instruct", e5Instruct},
      // a word merely containing the letters is no match
      {"bert", "be5t-model", none},
      {"bert", "e50-embed", none},
      {"bert", "the5", none},
      // models trained without prefixes, and files that name nothing
      {"bert", "bge-small-en-v1.5", none},
      {"bert", "all-MiniLM-L6-v2", none},
      {"bert", "vantrell-tiny-embed", none},
      {"bert", "", none},
      {"", "", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.architecture) + " / " + c.name);
    const EmbeddingPrefixes got = embeddingPrefixesFor(QString::fromUtf8(c.architecture), QString::fromUtf8(c.name));
    EXPECT_EQ(got.query.toStdString(), c.expected.query.toStdString());
    EXPECT_EQ(got.passage.toStdString(), c.expected.passage.toStdString());
  }
}

}  // namespace
